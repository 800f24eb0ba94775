// What every client of this package is built from: the cleaned host, the
// user-agent transport and the transport chain with its optional signer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/message.h"
#include "mac/keys.h"
#include "mac/mac.h"

namespace vurn::vurnsdk {

// The base address of a host: every trailing "/" removed, then "https://"
// put in front unless what remains is longer than three characters and
// begins with "http" (so "httpd" counts as a full address, and "" gives
// "https://"). Nothing else is checked; a bad host fails at the first call.
std::string cleanHost(std::string_view host);

// Sets User-Agent to its agent, replacing any value set before, and passes
// the request on; the answer and error come back unchanged. Thread-safe.
class vurnsdkTransport : public http::RoundTripper {
 public:
  vurnsdkTransport(std::string userAgent, std::shared_ptr<http::RoundTripper> transport)
      : userAgent(std::move(userAgent)), transport(std::move(transport)) {}
  Result<http::Response> RoundTrip(http::Request& req) override;
  std::shared_ptr<http::RoundTripper> Inner() const override { return transport; }

  const std::string userAgent;
  const std::shared_ptr<http::RoundTripper> transport;
};

// An empty agent is GetDefaultUserAgent(); a null transport is the HTTP
// stack's default transport.
std::shared_ptr<vurnsdkTransport> newVurnsdkTransport(
    std::string userAgent, std::shared_ptr<http::RoundTripper> transport);

// A client's chain, outer to inner: the signing transport (only with a
// non-empty access key), the user-agent transport, `transport` (null: the
// default one). `kmac` is the signer, for requests that bypass the chain.
struct Chain {
  std::shared_ptr<http::RoundTripper> transport;
  std::optional<mac::Mac> kmac;
};
Chain NewChain(const mac::AccessKey& accessKey, const mac::SecretKey& secretKey,
               std::string userAgent, std::shared_ptr<http::RoundTripper> transport);

}  // namespace vurn::vurnsdk
