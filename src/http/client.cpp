/*
 * Sends a request through the transport and follows redirects in a loop, one round trip a hop.
 * Each new hop is built from the answer's Location, the method and body of the hop before, and a
 * copy of the caller's headers taken before the first send. A failure is wrapped with the method
 * and masked URL of the hop it happened on, not of the first request.
 */
#include "http/client.h"

#include <fmt/core.h>

#include "ctype/ctype.h"
#include "http/redact.h"
#include "http/transport.h"

namespace vurn::http {

const int kMaxRedirects = 10;

namespace {

// Fields that carry a caller's credentials for the first host only.
const char* const kCredentialFields[] = {"Authorization",    "Proxy-Authorization",
                                         "Www-Authenticate", "Cookie",
                                         "Cookie2",          "X-Registry-Auth"};

// Keeps the first letter and lowers the ASCII capitals after it: "GET" becomes "Get".
std::string Op(const std::string& method) {
  std::string op = method;
  for (size_t i = 1; i < op.size(); ++i) {
    if (op[i] >= 'A' && op[i] <= 'Z') op[i] = static_cast<char>(op[i] - 'A' + 'a');
  }
  return op;
}

std::string LowerHost(const Url& u) { return ctype::ToLower(u.Hostname()); }

Err Wrap(const Request& req, Err err) {
  return std::make_shared<UrlError>(Op(req.method), RedactedUrl(req.url), std::move(err));
}

// Reads a little of a redirect's body so that its connection can be kept.
void Discard(Response& resp) {
  std::string sink;
  ReadAll(*resp.body, &sink, 2048);
  resp.body->Close();
}

}  // namespace

std::string UrlError::Text() const { return fmt::format("{} \"{}\": {}", op, url, ErrText(err)); }

Err Unwrap(const Err& e) {
  if (const auto* u = ErrAs<UrlError>(e)) return u->err;
  return e;
}

Client::Client(std::shared_ptr<RoundTripper> transport)
    : transport_(transport ? std::move(transport) : DefaultTransport()) {}

Result<Response> Client::Do(Request& first) {
  // The layers change the request they send; later hops start from what the
  // caller gave.
  const Header caller_header = first.header;
  // Every hop is compared with this first host, not with the hop before: since each starts from
  // the caller's headers, a chain that comes back to the first host carries the credentials again.
  const std::string first_host = LowerHost(first.url);
  Request* req = &first;
  Request next;
  for (int hops = 0;; ++hops) {
    auto resp = transport_->RoundTrip(*req);
    if (!resp) return Fail(Wrap(*req, resp.error()));
    int code = resp->status_code;
    if (code != 301 && code != 302 && code != 303 && code != 307 && code != 308) return resp;
    std::string location = resp->header.Get("Location");
    if (location.empty()) return resp;
    bool keep = code == 307 || code == 308;
    bool has_body = req->body != nullptr && req->content_length != 0;
    // The body was used up by the send and cannot be made again, so the caller gets the redirect
    // itself, its body still unread.
    if (keep && has_body && !req->get_body) return resp;
    // Ten redirects are followed, so at most eleven requests go out: the eleventh answer has hops
    // at 10, and 10 + 1 is over the limit.
    if (hops + 1 > kMaxRedirects) {
      Discard(*resp);
      return Fail(Wrap(*req, MakeError(fmt::format("stopped after {} redirects", kMaxRedirects))));
    }
    auto target = ResolveReference(req->url, location);
    if (!target) {
      Discard(*resp);
      return Fail(Wrap(
          *req, MakeError(fmt::format("failed to follow redirect: {}", ErrText(target.error())))));
    }
    Request hop;
    hop.url = std::move(*target);
    hop.ctx = req->ctx;
    hop.header = caller_header;
    if (keep) {
      hop.method = req->method;
      if (has_body) {
        auto body = req->get_body();
        if (!body) {
          Discard(*resp);
          return Fail(Wrap(*req, body.error()));
        }
        hop.body = *body;
        hop.content_length = req->content_length;
        hop.get_body = req->get_body;
      }
    } else {
      hop.method = req->method == "HEAD" ? "HEAD" : "GET";
      // These describe a body that this hop no longer sends.
      hop.header.Del("Content-Type");
      hop.header.Del("Content-Length");
    }
    if (LowerHost(hop.url) != first_host) {
      for (const char* field : kCredentialFields) hop.header.Del(field);
    }
    Discard(*resp);
    // From the second redirect on, req points at next itself, so the new hop is built apart and
    // moved in only once nothing more is read from the old one.
    next = std::move(hop);
    req = &next;
  }
}

}  // namespace vurn::http
