// Requests, answers and the round-tripper interface that every layer of a
// transport chain implements and wraps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "context/context.h"
#include "http/body.h"
#include "http/header.h"
#include "http/url.h"

namespace vurn::http {

// One request. A layer may change it in place (set headers, replace the
// body) before passing it on; it belongs to one call and one thread.
struct Request {
  std::string method = "GET";
  Url url;
  Header header;               // Host, Content-Length and Transfer-Encoding here are not sent
  std::string host;            // the Host header; empty: url.HostPort()
  std::shared_ptr<Body> body;  // null: no body
  int64_t content_length = 0;  // declared length; -1: not declared (sent chunked)
  // A fresh copy of the body from its start, for redirects; null when the
  // body cannot be read again.
  std::function<Result<std::shared_ptr<Body>>()> get_body;
  context::Ctx ctx;  // null: never ends

  std::string HostHeader() const { return host.empty() ? url.HostPort() : host; }
};

// A request without a body. Fails for a method that is not a token or a URL
// that does not parse.
Result<Request> NewRequest(std::string_view method, std::string_view url,
                           context::Ctx ctx = nullptr);

// Gives the request the bytes as a body that can be read again, with their
// length declared (an empty text leaves the request without a body).
void SetBody(Request& req, std::string bytes);
// Gives the request a body read once as a stream, of declared `length`
// (-1: undeclared).
void SetBody(Request& req, std::shared_ptr<Body> body, int64_t length);

struct Response {
  int status_code = 0;
  std::string status;              // the code and the reason phrase: "200 OK"
  std::string proto = "HTTP/1.1";  // as the status line names it: "HTTP/1.0"
  Header header;
  std::shared_ptr<Body> body;   // never null in an answer a transport returns
  int64_t content_length = -1;  // -1: not declared
  Url url;                      // the URL that gave this answer
};

// The standard reason phrase of a status code ("Not Found"), "" if unknown.
std::string StatusText(int code);

class RoundTripper {
 public:
  virtual ~RoundTripper() = default;
  // Sends the request and returns the answer with its body still to read
  // (the caller reads or closes it). Any status is a success; the error is
  // for requests that could not be sent or answered. Safe to call from
  // several threads at once on one transport.
  virtual Result<Response> RoundTrip(Request& req) = 0;
  // The transport this one wraps, or null: lets a caller search the chain.
  virtual std::shared_ptr<RoundTripper> Inner() const { return nullptr; }
};

// A transport that can stop a request in flight.
class RequestCanceler {
 public:
  virtual ~RequestCanceler() = default;
  // Stops the exchange of `req` (matched by identity) if it is still going:
  // RoundTrip or the body's reads fail with ErrRequestCanceled and the
  // connection is closed, never reused. Does nothing for other requests.
  virtual void CancelRequest(const Request& req) = 0;
};

// A round tripper made of a function (tests and small layers).
class RoundTripperFunc : public RoundTripper {
 public:
  explicit RoundTripperFunc(std::function<Result<Response>(Request&)> fn) : fn_(std::move(fn)) {}
  Result<Response> RoundTrip(Request& req) override { return fn_(req); }

 private:
  std::function<Result<Response>(Request&)> fn_;
};

// Errors of the transport, compared by identity.
extern const NamedErr ErrRequestCanceled;      // "request canceled"
extern const NamedErr ErrTLSHandshakeTimeout;  // "tls handshake timeout"

}  // namespace vurn::http
