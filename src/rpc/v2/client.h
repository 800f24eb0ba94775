// The RPC client of the second-generation API. It differs from rpc::Client
// in that: Call sends GET and HEAD without a body or content type; Do sets
// User-Agent when its value is empty; when the transport chain can cancel
// requests, Do runs the exchange on a task of its own that ends with the
// call and is cancelled when the caller's context ends; a task that starts
// more than a second late writes "start at %v, do at %v" through log::Std;
// a successful answer's X-Log values go to the call's request logger; and
// the error value is errorInfo, whose text falls back to the reason phrase.
//
// Every operation taking a context accepts null (the background). A Client
// holds nothing a call changes: any number of threads may call one at once.
// Copies share the HTTP client.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "context/context.h"
#include "http/client.h"
#include "http/header.h"
#include "http/message.h"
#include "rpc/ret.h"
#include "rpc/v2/error_info.h"

namespace vurn::rpc::v2 {

using rpc::JsonBody;
using rpc::Ret;

// A form: each key with its values, sent in byte order of the keys.
using Form = std::map<std::string, std::vector<std::string>>;

// The package's fixed default user agent: "C++ zarvo/rpc package".
extern const std::string UserAgent;

// The wall clock; a seam for tests of the late-start line.
using Clock = std::function<std::chrono::system_clock::time_point()>;

class Client {
 public:
  // `client` must not be null; a null `now` is the system clock.
  explicit Client(std::shared_ptr<http::Client> client, Clock now = nullptr);

  // Sets X-Reqid to the id of the context's request logger, User-Agent when
  // empty or absent, and sends the request. A context that has ended sends
  // nothing and returns its error. With a canceller in the chain the
  // exchange runs on its own task; if the context ends first the request
  // is cancelled, the task awaited, an answer that came is closed, and the
  // context's error returned. Returns the answer of any status (its body
  // for the caller to read and close) or the HTTP client's error.
  Result<http::Response> Do(const context::Ctx& ctx, http::Request& req) const;
  // A request without a body, then Do.
  Result<http::Response> DoRequest(const context::Ctx& ctx, std::string_view method,
                                   std::string_view url) const;
  // The stream as the body, `length` declared (negative: undeclared) and
  // Content-Type `body_type` even when empty; then Do. The 64 form takes a
  // length past 2 GiB.
  Result<http::Response> DoRequestWith(const context::Ctx& ctx, std::string_view method,
                                       std::string_view url, std::string_view body_type,
                                       std::shared_ptr<http::Body> body, int length) const;
  Result<http::Response> DoRequestWith64(const context::Ctx& ctx, std::string_view method,
                                         std::string_view url, std::string_view body_type,
                                         std::shared_ptr<http::Body> body, int64_t length) const;
  // As DoRequestWith64 with every field of `header` on the request in place
  // of a Content-Type (none unless `header` has one); Do still sets X-Reqid.
  Result<http::Response> DoRequestWith64Header(const context::Ctx& ctx, std::string_view method,
                                               std::string_view url, const http::Header& header,
                                               std::shared_ptr<http::Body> body,
                                               int64_t length) const;
  // The form encoded as http::EncodeForm does. Exactly "GET" or "HEAD" (as
  // Call tells them) carry it in the query, after the URL's own with "&",
  // and no body; any other method as an "application/x-www-form-urlencoded"
  // body of declared length, empty for an empty form.
  Result<http::Response> DoRequestWithForm(const context::Ctx& ctx, std::string_view method,
                                           std::string_view url, const Form& form) const;
  // The value's JSON text with "application/json"; an encoding failure
  // sends nothing.
  Result<http::Response> DoRequestWithJson(const context::Ctx& ctx, std::string_view method,
                                           std::string_view url, const JsonBody& value) const;
  // Exactly "GET" or "HEAD": DoRequest; any other method (lower-case "get"
  // too): an empty form body of length 0. Then CallRet.
  Err Call(const context::Ctx& ctx, Ret ret, std::string_view method, std::string_view url) const;
  Err CallWithJson(const context::Ctx& ctx, Ret ret, std::string_view method, std::string_view url,
                   const JsonBody& value) const;
  // DoRequestWith, DoRequestWith64 and DoRequestWithForm, then CallRet.
  Err CallWith(const context::Ctx& ctx, Ret ret, std::string_view method, std::string_view url,
               std::string_view body_type, std::shared_ptr<http::Body> body, int length) const;
  Err CallWith64(const context::Ctx& ctx, Ret ret, std::string_view method, std::string_view url,
                 std::string_view body_type, std::shared_ptr<http::Body> body,
                 int64_t length) const;
  Err CallWithForm(const context::Ctx& ctx, Ret ret, std::string_view method, std::string_view url,
                   const Form& form) const;

  const std::shared_ptr<http::Client>& HttpClient() const { return client_; }

 private:
  std::shared_ptr<http::Client> client_;
  Clock now_;
};

// A Client over a new HTTP client with `transport` (null: the default).
Client NewClientWithTransport(std::shared_ptr<http::RoundTripper> transport);

// The unsigned client over the default transport, made on first use.
const Client& DefaultClient();

// As rpc::CallRet, with errorInfo for the failures.
Err CallRet(const context::Ctx& ctx, Ret ret, http::Response& resp);

}  // namespace vurn::rpc::v2
