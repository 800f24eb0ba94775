// Internal to the transport: one exchange's state, shared by the caller's
// thread and the event thread, the curl callbacks that fill it, and the
// reading of the answer's head.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "context/context.h"
#include "http/message.h"
#include "http/transport.h"

namespace vurn::http {

// Declared only: OpenSSL's headers stay out of what includes this one.
class HandshakeWatch;

using Clock = std::chrono::steady_clock;

// Past this much unread data the transfer pauses until the reader catches up.
// What one exchange holds of its answer is then this, one wire read that
// libcurl keeps while paused (its buffer of 16 KiB: the body's codings are
// undone by the reader, decode.h, not by libcurl) and the decoder's blocks.
inline constexpr size_t kBufferLimit = 64 * 1024;
// An upload's buffer: the caller refills it only once it has drained below
// half, so the two threads meet once per half a MiB, not once per read.
inline constexpr size_t kUploadLimit = 1024 * 1024;
inline constexpr size_t kUploadLowWater = kUploadLimit / 2;

// Where a caller sleeps until the event thread has news for its transfer.
// Any number of threads may wait on one.
class Wakeup {
 public:
  // The count to give Wait: read it under the transfer's lock, once that
  // shows nothing to do yet.
  uint32_t Seen() const { return word_.load(std::memory_order_acquire) & ~kSleeping; }
  // Returns once Raise has been called after `seen` was read, at once if it
  // already was.
  void Wait(uint32_t seen);
  void Raise();

 private:
  static constexpr uint32_t kSleeping = 1;
  static constexpr uint32_t kStep = 2;
  std::atomic<uint32_t> word_{0};  // the count of Raise calls, doubled, | kSleeping
};

// An answer's head as curl hands it over, line by line: the lines trimmed,
// each ended by "\n", folded lines joined to the one before, an interim 1xx
// head dropped. One buffer, since the event thread writes it and the caller
// only parses it.
struct AnswerHead {
  std::string text;
  size_t lines = 0;
  bool done = false;
};

// Takes one line of the head (with its line end); true when it was the blank
// line that ended a final head. Lines after that are not taken.
bool AddHeadLine(AnswerHead& head, std::string_view line);

// The status line and fields of a finished head into `resp`; fails, leaving
// the fields read so far, when there is no status line.
Err ParseHead(std::string_view head, Response& resp);

// One exchange. The caller's thread and the transport's event thread share
// it under `mu`; curl calls on its handle happen on the event thread only.
// Not copyable.
struct Transfer : std::enable_shared_from_this<Transfer> {
  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer();

  std::shared_ptr<Transport::Shared> shared;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  curl_slist* resolve = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  const Request* request = nullptr;
  context::Ctx ctx;
  uint64_t ctx_callback = 0;
  std::shared_ptr<HandshakeWatch> watch;
  Clock::duration handshake_limit{};
  bool asked_gzip = false;
  // "(the proxy <url> from <variable>)" when one is used, for errors in
  // reaching it: curl's texts name only the address dialled.
  std::string proxy_note;
  // Event thread only: the last byte sent or received, and the limit after it.
  Clock::time_point last_active;
  Clock::duration idle_limit{};

  std::mutex mu;
  Wakeup wakeup;  // raised at the end of each event-thread turn that changed the below
  // Upload, filled by the caller's thread.
  bool has_upload = false;
  std::string up_buf;
  size_t up_off = 0;
  bool up_eof = false;
  Err up_err;
  bool up_paused = false;
  AnswerHead head;
  // The answer's body.
  std::string pending;
  size_t pending_off = 0;
  bool down_paused = false;
  bool unpause_posted = false;
  // The end: `done` with `err` null for success.
  bool done = false;
  Err err;
  bool closed = false;
  // Event thread only: already among the transfers to wake at this turn's end.
  bool touched = false;
};

// curl's callbacks for a transfer's handle; their argument is the Transfer.
size_t OnHeader(char* data, size_t size, size_t n, void* arg);
size_t OnWrite(char* data, size_t size, size_t n, void* arg);
size_t OnRead(char* buf, size_t size, size_t n, void* arg);
CURLcode OnSslContext(CURL*, void* ssl_ctx, void* arg);

// Feeds the request body from the caller's thread until the answer's head
// (or the end) arrives.
void AwaitHead(const std::shared_ptr<Transfer>& t, Request& req);

// The caller's side of the answer's body, read as the event thread fills it.
std::shared_ptr<Body> NewCurlBody(std::shared_ptr<Transfer> t);

}  // namespace vurn::http
