/*
 * Signs a request by passing the digest from SignDigest to AuthorizationValue, and wraps an inner
 * transport so that signing comes before sending.
 */
#include "mac/mac.h"

#include "http/transport.h"

namespace vurn::mac {

Err Mac::SignRequest(http::Request& req) const {
  Result<Digest> d = SignDigest(SecretKey, req);
  // Returning before Set leaves any earlier Authorization value as it was.
  if (!d) return d.error();
  req.header.Set("Authorization", AuthorizationValue(AccessKey, *d));
  return nullptr;
}

Transport::Transport(Mac mac, std::shared_ptr<http::RoundTripper> inner)
    : mac_(std::move(mac)), transport_(inner ? std::move(inner) : http::DefaultTransport()) {}

Result<http::Response> Transport::RoundTrip(http::Request& req) {
  if (Err e = mac_.SignRequest(req)) return Fail(e);
  return transport_->RoundTrip(req);
}

}  // namespace vurn::mac
