// An HTTP client over a round tripper. It follows redirects above the
// chain, so every hop passes all layers again (signed again, dumped again).
#pragma once

#include <memory>
#include <string>

#include "http/message.h"

namespace vurn::http {

// A failed exchange: the operation ("Get", "Post", ...), the URL as shown
// to users (secrets masked) and the underlying error, kept for identity
// checks (a context's error, ErrRequestCanceled, ...).
class UrlError : public ErrorValue {
 public:
  UrlError(std::string op, std::string url, Err err)
      : op(std::move(op)), url(std::move(url)), err(std::move(err)) {}
  std::string Text() const override;
  std::string op;
  std::string url;
  Err err;
};

// The error under a UrlError, or `e` itself.
Err Unwrap(const Err& e);

extern const int kMaxRedirects;  // 10

// Thread-safe when its transport is; holds no state of its own.
class Client {
 public:
  // Null: the default transport.
  explicit Client(std::shared_ptr<RoundTripper> transport = nullptr);

  // Sends `req` (the first hop uses this very object, so a canceller finds
  // it) and follows redirects: 301, 302 and 303 go on as GET without a body
  // (HEAD stays HEAD); 307 and 308 keep the method and the body when the
  // body can be read again, else the redirect answer itself is returned;
  // Authorization, Cookie and the like are dropped when the host changes.
  // An answer without Location is returned as it is. Fails with a UrlError:
  // the transport's error, a bad Location, or more than 10 redirects.
  Result<Response> Do(Request& req);

  const std::shared_ptr<RoundTripper>& transport() const { return transport_; }

 private:
  std::shared_ptr<RoundTripper> transport_;
};

}  // namespace vurn::http
