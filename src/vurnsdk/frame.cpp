/*
 * Normalizes host addresses and assembles the transport layers that a client sends its requests
 * through. NewChain builds from the inside out: the user-agent layer wraps the given or default
 * transport, and a signing layer goes around it when there is an access key.
 */
#include "vurnsdk/frame.h"

#include "http/transport.h"
#include "vurnsdk/useragent.h"

namespace vurn::vurnsdk {

std::string cleanHost(std::string_view host) {
  while (!host.empty() && host.back() == '/') host.remove_suffix(1);
  if (host.size() > 3 && host.substr(0, 4) == "http") return std::string(host);
  return "https://" + std::string(host);
}

Result<http::Response> vurnsdkTransport::RoundTrip(http::Request& req) {
  req.header.Set("User-Agent", userAgent);
  return transport->RoundTrip(req);
}

std::shared_ptr<vurnsdkTransport> newVurnsdkTransport(
    std::string userAgent, std::shared_ptr<http::RoundTripper> transport) {
  if (userAgent.empty()) userAgent = GetDefaultUserAgent();
  if (!transport) transport = http::DefaultTransport();
  return std::make_shared<vurnsdkTransport>(std::move(userAgent), std::move(transport));
}

Chain NewChain(const mac::AccessKey& accessKey, const mac::SecretKey& secretKey,
               std::string userAgent, std::shared_ptr<http::RoundTripper> transport) {
  Chain c;
  c.transport = newVurnsdkTransport(std::move(userAgent), std::move(transport));
  if (!accessKey.empty()) {
    c.kmac = mac::Mac{.AccessKey = accessKey, .SecretKey = secretKey};
    // The right-hand side still holds the user-agent layer, which thereby becomes the inner one.
    c.transport = std::make_shared<mac::Transport>(*c.kmac, c.transport);
  }
  return c;
}

}  // namespace vurn::vurnsdk
