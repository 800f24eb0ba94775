// Tracing hooks of outgoing calls. In this program they are inert: the only
// recorder is DummyRecorder, whose operations do nothing; no tracing header is
// sent and nothing is recorded or written. Traced bodies pass every byte,
// count, error and close through unchanged. All of it may be used from any
// number of threads.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/message.h"

namespace vurn::trace {

// The span recorder. Every operation returns the recorder it was called on
// (or nothing) and has no effect; it takes no lock.
class Recorder {
 public:
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  Recorder* Child() { return this; }
  Recorder* Client() { return this; }
  Recorder* Tag(std::string_view, std::string_view) { return this; }
  Recorder* Kv(std::string_view, std::string_view) { return this; }
  // Sets no header on the request.
  void Inject(http::Request*) {}
  Recorder* FlattenKV(std::string_view, const void*) { return this; }
  Recorder* Prof(std::string_view, std::chrono::system_clock::time_point,
                 std::chrono::system_clock::time_point) {
    return this;
  }
  Recorder* Reference() { return this; }
  void Finish() {}
  bool inert() const { return inert_; }

 private:
  friend Recorder* DummyRecorder();
  Recorder() = default;
  const bool inert_ = true;
};

// The process-wide recorder, made once and never released.
Recorder* DummyRecorder();

// A body that reports its transfer to a recorder. Read, WriteTo and Close may
// come from different threads.
class traceReadCloser : public http::Body {
 public:
  traceReadCloser(Recorder* t, std::shared_ptr<http::Body> rc, std::string msg);
  // The wrapped body's count and error, unchanged.
  Result<size_t> Read(char* buf, size_t n) override;
  // Closes the wrapped body, every time it is called.
  void Close() override;
  // Copies the rest of the body to `sink` until its end; returns the bytes
  // written and the first read error.
  std::pair<size_t, Err> WriteTo(const std::function<void(std::string_view)>& sink);
  const std::string& label() const { return msg_; }

 private:
  void NoteStart();
  void Finish();

  Recorder* t_;
  std::shared_ptr<http::Body> rc_;
  std::atomic<bool> started_{false};  // start_ is set
  std::optional<std::chrono::system_clock::time_point> start_;
  std::string msg_;
  bool closed_ = false;
  std::mutex lock_;
};

// Wraps `rc` ("ReadCloser" stands for an empty label).
std::shared_ptr<traceReadCloser> ReadCloserWithTrace(Recorder* t, std::shared_ptr<http::Body> rc,
                                                     std::string label);

// The event of one outgoing request, owned by that call.
class ClientEvent {
 public:
  explicit ClientEvent(Recorder* t) : t_(t) {}
  // Wraps the response's body ("resp.body.recv") when a response came.
  ClientEvent& LogResponse(http::Response* resp, const Err& err);
  Recorder* recorder() const { return t_; }

 private:
  Recorder* t_;
};

// A new event; a request with a body gets it wrapped ("req.body.send").
ClientEvent NewClientEvent(Recorder* t, http::Request& req);

// Reads `n` random bytes into `buf`; the error when it cannot.
using RandomSource = std::function<Err(unsigned char* buf, size_t n)>;

// The system's cryptographic random source.
Err SystemRandom(unsigned char* buf, size_t n);

// Sets up the tracing state: keys the span-identifier generator with 32
// bytes from `source`. Call once at start, before any command. When the
// source fails, writes "panic: " and its error text to standard error and
// ends the process with status 2.
void SetUp(const RandomSource& source = SystemRandom);

}  // namespace vurn::trace
