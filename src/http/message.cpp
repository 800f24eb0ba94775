/*
 * Builds requests and turns status codes into reason phrases. NewRequest checks the method and the
 * URL and yields a request without a body; a SetBody form can then attach one. Both forms set
 * body, content_length and get_body together, so the three still describe the same body when an
 * earlier one is replaced.
 */
#include "http/message.h"

#include <fmt/core.h>

#include <map>

namespace vurn::http {

// These are compared by identity, so each is defined once, here; constinit has them ready before
// any dynamic initialiser runs.
constinit const NamedErr ErrRequestCanceled("request canceled");
constinit const NamedErr ErrTLSHandshakeTimeout("tls handshake timeout");

Result<Request> NewRequest(std::string_view method, std::string_view url, context::Ctx ctx) {
  // The method is checked before the URL is parsed, so when both are bad the error names the
  // method.
  if (!IsToken(method)) return Fail(MakeError(fmt::format("invalid method \"{}\"", method)));
  auto u = ParseUrl(url);
  if (!u) return Fail(u.error());
  Request req;
  req.method = std::string(method);
  req.url = std::move(*u);
  req.ctx = std::move(ctx);
  return req;
}

void SetBody(Request& req, std::string bytes) {
  if (bytes.empty()) {
    req.body.reset();
    req.content_length = 0;
    // An empty body can be repeated too: the function succeeds with a null body, whereas a null
    // function would mean that it cannot be read again.
    req.get_body = [] { return Result<std::shared_ptr<Body>>(nullptr); };
    return;
  }
  // The first body and those get_body makes later share this one buffer. The lambda holds a
  // reference to it, so a copy can still be made after the first body is gone. The length is taken
  // from `shared` because `bytes` has been moved from.
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  req.body = std::make_shared<BytesBody>(shared);
  req.content_length = static_cast<int64_t>(shared->size());
  req.get_body = [shared] {
    return Result<std::shared_ptr<Body>>(std::make_shared<BytesBody>(shared));
  };
}

void SetBody(Request& req, std::shared_ptr<Body> body, int64_t length) {
  req.body = std::move(body);
  req.content_length = length;
  // Drops the function left by an earlier SetBody, which would otherwise give a redirect the old
  // bytes in place of this stream.
  req.get_body = nullptr;
}

std::string StatusText(int code) {
  // Built once, on the first call, and only read afterwards, so concurrent callers need no lock.
  static const std::map<int, std::string> kText = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Request Entity Too Large"},
      {414, "Request URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Requested Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  auto it = kText.find(code);
  return it == kText.end() ? "" : it->second;
}

}  // namespace vurn::http
