// Reading answers, shared by both RPC clients.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/body.h"
#include "http/message.h"
#include "rpc/ret.h"

namespace vurn::rpc {

// The most of an answer DecodeBody takes and Drain reads; more fails the
// call with ErrAnswerTooLarge.
inline constexpr size_t kMaxAnswerBytes = size_t{64} << 20;
extern const NamedErr ErrAnswerTooLarge;  // "the answer is larger than 64 MiB"
// An answer within the cap whose values would take more memory than the
// readers build (json::kMaxBuiltBytes) fails the call with this.
extern const NamedErr ErrAnswerTooBig;  // "the answer takes more than 96 MiB of memory"

// The most of an error answer's text that is read and shown.
inline constexpr size_t kMaxErrorBytes = size_t{64} << 10;

// A stream over a body, pulled as it is read. The first read error is kept
// (the stream then just ends); past `limit` bytes that error is
// ErrAnswerTooLarge, and that read also throws AnswerCapReached, so that a
// decoder reading the buffer directly stops at once instead of building an
// error around the token it holds (an std::istream turns the throw into
// badbit). One thread at a time.
struct AnswerCapReached {};
class BodyStreambuf : public std::streambuf {
 public:
  explicit BodyStreambuf(http::Body* body, size_t limit = kMaxAnswerBytes)
      : body_(body), left_(limit) {}
  const Err& error() const { return error_; }

 protected:
  int_type underflow() override;

 private:
  http::Body* body_;
  size_t left_;
  Err error_;
  char buf_[16384];
};

// Decodes one JSON value of the answer's body into `ret`, as it arrives. A
// read error of the body wins over the decoder's error it causes.
Err DecodeBody(const Ret& ret, http::Response& resp);

// Reads the rest of the body, up to kMaxAnswerBytes, and drops it, so that
// the connection can serve the next call.
void Drain(http::Body& body);

// The text of an error answer as one line, scrubbed: at most kMaxErrorBytes
// of `text` (a longer one, or one whose reader stopped when `cut`, ends in
// "… (cut at 64 KiB)", with no part of a secret at the cut: secrets::Cut),
// each line break shown as "\n".
std::string ErrorText(std::string_view text, bool cut);

// How much of an error answer a reader reads: kMaxErrorBytes and the
// longest registered secret's form past it, so that one crossing the bound
// is seen whole.
size_t ErrorReadBound();

// Reads at most ErrorReadBound() + 1 of an error answer's body into `out`;
// true when there was more. The read's error, if any.
Err ReadErrorBody(http::Body& body, std::string* out, bool* cut);

// What both clients take from an error answer before they look for the
// error in its JSON: the request id (X-Reqid), the status, and the body.
struct ErrorHead {
  std::string reqid;
  int code = 0;
  // The error's text unless the JSON below names one: empty when the body is
  // not read (see HasJsonErrorBody), the read's error, or the body as
  // ErrorText shows it.
  std::string err;
  // The body to decode, when it was read whole; a longer one is cut and
  // the body closed, the rest going with the connection.
  std::optional<std::string> json;
};
ErrorHead ReadErrorHead(http::Response& resp);

// The media type of a Content-Type value: the part before the first ";",
// without surrounding blanks.
std::string_view MediaType(std::string_view content_type);

// The answer's declared body length: 0 for the statuses that never carry a
// body (1xx, 204, 304), whatever the transport reports; -1 when undeclared.
int64_t DeclaredLength(const http::Response& resp);

// True when an error answer's body is to be read: status above 299, a
// declared length other than 0 and the media type exactly
// "application/json".
bool HasJsonErrorBody(const http::Response& resp);

// The result handling of both clients' CallRet: a 2xx body of declared
// length other than 0 is decoded into `ret` when given (a decoding error is
// returned); then 200 is success and any other status `response_error`. The
// body is always read to its end and closed.
Err FinishCall(const Ret& ret, http::Response& resp, Err (*response_error)(http::Response&));

// A request with `body` of `length` (negative: undeclared) and Content-Type
// `body_type`, set even when empty.
Result<http::Request> NewBodyRequest(std::string_view method, std::string_view url,
                                     std::string_view body_type, std::shared_ptr<http::Body> body,
                                     int64_t length);

// A request with the JSON text of `value` in memory (so that a redirect can
// send it again) and Content-Type "application/json"; the encoder's error
// when the value has none.
Result<http::Request> NewJsonRequest(std::string_view method, std::string_view url,
                                     const JsonBody& value);

extern const NamedErr ErrOutOfMemory;  // "out of memory"

}  // namespace vurn::rpc
