// The error value of an SDK call whose answer was not a success.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "http/message.h"

namespace vurn::rpc {

// An error that carries the HTTP status of an answer.
class HttpCoder {
 public:
  virtual ~HttpCoder() = default;
  virtual int HttpCode() const = 0;
};

// The HTTP status an error carries; 0 for an error without one (or none).
int HttpCodeOf(const vurn::Err& e);

// Made for one failed call and never changed afterwards.
class ErrorInfo : public ErrorValue, public HttpCoder {
 public:
  std::string Err;    // the server's message; may be empty
  std::string Key;    // the server's error key
  std::string Reqid;  // the answer's first X-Reqid
  int64_t Errno = 0;  // the server's error number
  int Code = 0;       // the answer's status

  // Err alone: empty when the answer carried no message (no fallback).
  std::string Error() const { return Err; }
  std::string Text() const override { return Err; }
  int HttpCode() const override { return Code; }
  // {"error","key","reqid","errno"} left out when empty, then "code".
  std::string FieldsJson() const override;
};

// The ErrorInfo of an answer: its status and X-Reqid, and, only for a status
// above 299 with a declared length other than 0 and the media type
// "application/json", the body: a JSON object with a non-empty "error" text
// gives the message, key and errno; any other body is the message whole; a
// read failure gives the read error's text. Reads the body but does not
// close it.
vurn::Err ResponseError(http::Response& resp);

}  // namespace vurn::rpc
