// The signer of the platform SDK's clients and its signing transport.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "http/message.h"
#include "mac/keys.h"
#include "mac/sign.h"

namespace vurn::mac {

// A key pair. Filled once when a client is built and only read afterwards,
// so one Mac serves any number of concurrent calls. The secret key never
// leaves the process: nothing here prints or logs it.
struct Mac {
  mac::AccessKey AccessKey;
  mac::SecretKey SecretKey;  // the secret key's text as bytes: the HMAC key

  // Sets Authorization to "Zarvo <AccessKey>:<digest>" (see sign.h),
  // replacing an earlier value, and leaves a signed body readable from its
  // start. On failure (the body cannot be read, or is over 16777216 bytes:
  // "too large body") no header is set and that error is returned.
  Err SignRequest(http::Request& req) const;
};

// Signs each request, then passes it to the inner transport. A signing
// failure is returned and the request is not passed on. Safe for concurrent
// calls; holds nothing a call changes.
class Transport : public http::RoundTripper {
 public:
  // A null inner transport is the process's default HTTP transport.
  Transport(Mac mac, std::shared_ptr<http::RoundTripper> inner);
  Result<http::Response> RoundTrip(http::Request& req) override;
  std::shared_ptr<http::RoundTripper> Inner() const override { return transport_; }

 private:
  Mac mac_;
  std::shared_ptr<http::RoundTripper> transport_;
};

}  // namespace vurn::mac
