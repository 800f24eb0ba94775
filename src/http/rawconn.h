// A connection upgraded from HTTP/1.1 to a raw byte stream (the exec and
// log streams). It passes through no transport layer: no proxy, no dump, no
// name resolver (the system resolves), no header of the program's own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/message.h"

namespace vurn::http {

// Why DialRaw failed: the step and the underlying error, whose text the
// error shows unchanged.
class RawConnError : public ErrorValue {
 public:
  enum Step { kDial, kSend, kReceive };
  RawConnError(Step step, Err err) : step(step), err(std::move(err)) {}
  std::string Text() const override { return ErrText(err); }
  Step step;
  Err err;
};

class RawConn {
 public:
  RawConn(const RawConn&) = delete;
  RawConn& operator=(const RawConn&) = delete;
  ~RawConn();

  // The answer's head: status, reason and header fields (no body object).
  const Response& head() const { return head_; }

  // Reads up to `n` bytes: first those that arrived with the head, then the
  // stream. 0 at the end of the stream. One reader at a time.
  Result<size_t> Read(char* buf, size_t n);
  // Writes all of `data`. One writer at a time, alongside a reader.
  Err Write(std::string_view data);
  // Reads the answer's body as its head declares it (Content-Length,
  // chunked, or until the peer closes), appending to `out`. Stops once more
  // than `limit` bytes are appended (what is left is not read; the
  // connection is then only good for Close).
  Err ReadBody(std::string* out, size_t limit = SIZE_MAX);
  // Ends the stream both ways; blocked reads and writes fail. Any thread;
  // calling it again does nothing.
  void Close();
  // From `at` on, reads and writes that must wait for the network fail with
  // ErrDeadlineExceeded (bytes already at hand are still delivered); the
  // default time point means no deadline. Any thread; a later call replaces
  // the deadline, also for a read or write waiting at that moment.
  void SetDeadline(std::chrono::steady_clock::time_point at);

  struct Impl;
  explicit RawConn(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
  Response head_;
  friend Result<std::shared_ptr<RawConn>> DialRaw(Request&, std::chrono::milliseconds, size_t);
};

// What reads and writes fail with once the deadline has passed.
extern const NamedErr ErrDeadlineExceeded;  // "i/o timeout"

// Reads an answer's head, `text` ending before its blank line, into
// `resp`: status, status code (three digits before the first blank of the
// status, else 0), header fields (a line without ":" is skipped) and a
// Content-Length of up to 18 digits (else none is declared). A status line that is
// not "HTTP/... <status>" fails with "malformed HTTP response \"<line>\"".
Err ParseRawHead(std::string_view text, Response* resp);

// The size a chunk's size line gives: hexadecimal digits, then optionally
// blanks or tabs, then optionally ";" and an extension, which is not read. Anything else, or a size
// past 64 bits, gives nothing. Thread-safe.
std::optional<uint64_t> ParseChunkSize(std::string_view line);

// Reads a body as `head` declares it (Content-Length, chunked, or to the end
// of the stream) from `read`, which gives up to its second argument's bytes
// and 0 at the end, appending to `out` and stopping once more than `limit`
// bytes are appended. Bytes read past the body go to `rest`. Fails with
// `read`'s error, "unexpected EOF" when the stream ends inside the body, or
// "malformed chunk size"; the body taken so far is in `out` then.
Err ReadRawBody(const Response& head, const std::function<Result<size_t>(char*, size_t)>& read,
                std::string* out, size_t limit, std::string* rest);

// The size of the reads that take in an answer's head unless told otherwise.
inline constexpr size_t kHeadRead = 16384;

// Dials the request's host and port (TCP; TLS verified against the request's
// host name and the system's roots, or SSL_CERT_FILE and SSL_CERT_DIR, for
// https) within `limit` for connecting and the handshake together, writes
// the request (and its body, when it has one), and reads the answer's head.
// Any status is returned; the caller checks for 101. The head is taken in by
// reads of at most `head_read` bytes; what came after it starts the stream.
// Fails with a RawConnError.
Result<std::shared_ptr<RawConn>> DialRaw(Request& req,
                                         std::chrono::milliseconds limit = std::chrono::seconds(10),
                                         size_t head_read = kHeadRead);

}  // namespace vurn::http
