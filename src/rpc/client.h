// The RPC client of the platform SDK: one operation is one HTTP exchange
// through the client's transport chain (which signs and sets the program's
// user agent), with a fresh X-Reqid on every request. Only 200 is success;
// every other answer becomes an ErrorInfo. No retry, no time limit of its own.
//
// Every operation takes the caller's context first (null: the background).
// A context that has ended sends nothing and returns its error; once a
// request is sent, only the limits of the transport end it.
//
// A Client holds nothing a call changes: any number of threads may call one
// at once. Copies share the HTTP client.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "context/context.h"
#include "http/client.h"
#include "http/message.h"
#include "rpc/error_info.h"
#include "rpc/ret.h"
#include "rpc/user_agent.h"

namespace vurn::rpc {

class Client {
 public:
  // `client` must not be null.
  explicit Client(std::shared_ptr<http::Client> client);

  // A request without a body of declared length 0 and Content-Type
  // "application/x-www-form-urlencoded" for every method, then CallRet.
  // Fails before sending for a method or URL that does not parse.
  Err Call(const context::Ctx& ctx, Ret ret, std::string_view method, std::string_view url) const;
  // The value's JSON text as the body, "application/json", its length
  // declared; then CallRet. An encoding failure sends nothing.
  Err CallWithJson(const context::Ctx& ctx, Ret ret, std::string_view method, std::string_view url,
                   const JsonBody& value) const;

  // The stream as the body with `length` declared (negative: undeclared)
  // and Content-Type `body_type` even when empty; then Do.
  Result<http::Response> DoRequestWith(const context::Ctx& ctx, std::string_view method,
                                       std::string_view url, std::string_view body_type,
                                       std::shared_ptr<http::Body> body, int64_t length) const;
  Result<http::Response> DoRequestWithJson(const context::Ctx& ctx, std::string_view method,
                                           std::string_view url, const JsonBody& value) const;

  // Sets X-Reqid to a fresh id (replacing any), User-Agent to UserAgent()
  // when the request has none at all (an empty one stays), and sends the
  // request on the calling thread. Returns the answer of any status, its
  // body for the caller to read and close, or the HTTP client's error.
  Result<http::Response> Do(const context::Ctx& ctx, http::Request& req) const;

  const std::shared_ptr<http::Client>& HttpClient() const { return client_; }

 private:
  std::shared_ptr<http::Client> client_;
};

// The result of an answer: a 2xx body of declared length other than 0 is
// decoded into `ret` (when given) and a decoding error returned; then 200 is
// success and any other status ResponseError, so `ret` may be filled while
// the call fails. The body is always read to its end and closed.
Err CallRet(const context::Ctx& ctx, Ret ret, http::Response& resp);

}  // namespace vurn::rpc
