// The signer of the second-generation API client and of the VPN request: the
// same string to sign and digest as the mac package, with the header left to
// whoever calls SignRequest.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"
#include "http/message.h"
#include "mac/mac.h"

namespace vurn::zarvomac {

using mac::Digest;
using mac::Mac;

// The 20-byte HMAC-SHA1 digest of `req` keyed with `secret_key`; sets no
// header. Replaces a signed body by a re-readable copy and fails as
// Mac::SignRequest does. The header to compose is
// mac::AuthorizationValue(access key, digest).
Result<Digest> SignRequest(const mac::SecretKey& secret_key, http::Request& req);

// Signs each request and sets Authorization, then passes it on; a signing
// failure is returned and nothing is sent. Safe for concurrent calls.
class Transport : public http::RoundTripper {
 public:
  // A null inner transport is the process's default HTTP transport.
  Transport(Mac mac, std::shared_ptr<http::RoundTripper> inner);
  Result<http::Response> RoundTrip(http::Request& req) override;
  std::shared_ptr<http::RoundTripper> Inner() const override { return transport_; }
  // The next transport.
  std::shared_ptr<http::RoundTripper> NestedObject() const { return transport_; }

 private:
  Mac mac_;
  std::shared_ptr<http::RoundTripper> transport_;
};

}  // namespace vurn::zarvomac
