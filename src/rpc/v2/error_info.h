// The error value of a failed call of the second-generation RPC client.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "http/message.h"
#include "rpc/error_info.h"

namespace vurn::rpc::v2 {

// What callers ask a failed call for to learn whether it ended with an HTTP
// status; transport, context and JSON errors do not answer it.
class RespError : public HttpCoder {
 public:
  virtual std::string Error() const = 0;
  // The JSON text of the record.
  virtual std::string ErrorDetail() const = 0;
};

// The RespError of an error, or null.
const RespError* AsRespError(const vurn::Err& e);

class errorInfo : public ErrorValue, public RespError {
 public:
  std::string Err;  // the server's message; may be empty
  std::string Reqid;
  std::optional<std::vector<std::string>> Details;  // every X-Log value; absent: none
  int Code = 0;

  // Err, or the reason phrase of Code when Err is empty ("" for an unknown
  // code).
  std::string Error() const override;
  std::string Text() const override { return Error(); }
  // {"error","reqid","details","code"}, all written; no details is null.
  std::string ErrorDetail() const override;
  std::string FieldsJson() const override { return ErrorDetail(); }
  int HttpCode() const override { return Code; }
};

// The errorInfo of an answer: status, X-Reqid and X-Log values; for a status
// above 299 with a declared length other than 0 and the media type
// "application/json", the body's "error" member when it is a text (even an
// empty one), else the body text whole; a read failure gives the read
// error's text. Reads the body but does not close it.
vurn::Err ResponseError(http::Response& resp);

}  // namespace vurn::rpc::v2
