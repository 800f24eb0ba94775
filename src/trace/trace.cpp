/*
 * Wraps request and response bodies so that a recorder hears when a transfer starts and ends, and
 * fills a random key at start-up. NewClientEvent wraps the body going out and LogResponse the one
 * coming in; each wrapper takes a reference that its first finish gives back. The first read notes
 * the start time; the body's end, a failed WriteTo or Close then finishes the wrapper once, under
 * its lock.
 */
#include "trace/trace.h"

#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace vurn::trace {

namespace {
using SysClock = std::chrono::system_clock;

// The span-identifier generator's key. Nothing draws from it in this program.
std::array<unsigned char, 32> g_span_key;
}  // namespace

Recorder* DummyRecorder() {
  static Recorder* const r = new Recorder();
  return r;
}

traceReadCloser::traceReadCloser(Recorder* t, std::shared_ptr<http::Body> rc, std::string msg)
    : t_(t), rc_(std::move(rc)), msg_(msg.empty() ? "ReadCloser" : std::move(msg)) {}

// Not std::call_once: its slow path makes a futex call each time it runs,
// and it runs once for every answer read.
void traceReadCloser::NoteStart() {
  if (started_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> l(lock_);
  // Two threads can both pass the check above, so the test is repeated under the lock and the
  // earlier time stands.
  if (!start_) start_ = SysClock::now();
  started_.store(true, std::memory_order_release);
}

void traceReadCloser::Finish() {
  std::lock_guard<std::mutex> l(lock_);
  if (closed_) return;
  // With Close before any read there is no start time, so no span is reported.
  if (start_) t_->Prof(msg_, *start_, SysClock::now());
  t_->Finish();
  closed_ = true;
}

Result<size_t> traceReadCloser::Read(char* buf, size_t n) {
  NoteStart();
  Result<size_t> got = rc_->Read(buf, n);
  // A read with n == 0 also returns 0 before the body has ended, so it must not finish the
  // wrapper.
  if (got && *got == 0 && n > 0) Finish();
  return got;
}

std::pair<size_t, Err> traceReadCloser::WriteTo(const std::function<void(std::string_view)>& sink) {
  NoteStart();
  size_t total = 0;
  Err err;
  char buf[32768];
  for (;;) {
    Result<size_t> got = rc_->Read(buf, sizeof buf);
    if (!got) {
      err = got.error();
      break;
    }
    if (*got == 0) break;
    sink(std::string_view(buf, *got));
    total += *got;
  }
  Finish();
  return {total, err};
}

void traceReadCloser::Close() {
  Finish();
  rc_->Close();
}

std::shared_ptr<traceReadCloser> ReadCloserWithTrace(Recorder* t, std::shared_ptr<http::Body> rc,
                                                     std::string label) {
  t->Reference();
  return std::make_shared<traceReadCloser>(t, std::move(rc), std::move(label));
}

ClientEvent& ClientEvent::LogResponse(http::Response* resp, const Err&) {
  if (resp != nullptr && resp->body) {
    resp->body = ReadCloserWithTrace(t_, std::move(resp->body), "resp.body.recv");
  }
  return *this;
}

ClientEvent NewClientEvent(Recorder* t, http::Request& req) {
  if (req.body) req.body = ReadCloserWithTrace(t, std::move(req.body), "req.body.send");
  return ClientEvent(t);
}

Err SystemRandom(unsigned char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    // getrandom may give fewer bytes than asked: 20 of 32 leaves 12 for a second call, written at
    // buf + 20.
    ssize_t k = getrandom(buf + got, n - got, 0);
    if (k < 0) {
      if (errno == EINTR) continue;
      return MakeError(std::string("read random source: ") + std::strerror(errno));
    }
    got += static_cast<size_t>(k);
  }
  return nullptr;
}

void SetUp(const RandomSource& source) {
  DummyRecorder();
  Err e = source(g_span_key.data(), g_span_key.size());
  if (!e) return;
  // _Exit flushes no stream, so what std::cout still buffers is written here or lost.
  std::cout.flush();
  std::string line = "panic: " + e->Text() + "\n";
  std::cerr.flush();
  (void)!write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(2);
}

}  // namespace vurn::trace
