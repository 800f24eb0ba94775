/*
 * Forwards signing to the mac package and wraps an HTTP transport so that a request gets its
 * digest, then its Authorization header, then goes on.
 */
#include "zarvomac/zarvomac.h"

#include "http/transport.h"

namespace vurn::zarvomac {

Result<Digest> SignRequest(const mac::SecretKey& secret_key, http::Request& req) {
  return mac::SignDigest(secret_key, req);
}

Transport::Transport(Mac mac, std::shared_ptr<http::RoundTripper> inner)
    : mac_(std::move(mac)), transport_(inner ? std::move(inner) : http::DefaultTransport()) {}

Result<http::Response> Transport::RoundTrip(http::Request& req) {
  Result<Digest> d = SignRequest(mac_.SecretKey, req);
  if (!d) return Fail(d.error());
  // Set after signing, because the value carries the digest.
  req.header.Set("Authorization", mac::AuthorizationValue(mac_.AccessKey, *d));
  return transport_->RoundTrip(req);
}

}  // namespace vurn::zarvomac
