/*
 * Connects the command frame to the SDK: one function fills the table of client constructors, the
 * other turns a client into a lookup of container addresses.
 */
#include "cli/vurn/sdk_builders.h"

#include "cli/vurn/transport/transport.h"

namespace vurn {

ClientBuilders MakeClientBuilders() {
  ClientBuilders b;
  // The user agent and transport come from the settings alone, so the caller must put them there
  // first.
  b.NewVelkClient = [](const ClientSettings& s) {
    return vurnsdk::NewVelkClient({.AccessKey = vurnsdk::AccessKey(s.AccessKey),
                                   .SecretKey = vurnsdk::SecretKey(s.SecretKey),
                                   .Host = s.Host,
                                   .UserAgent = s.UserAgent,
                                   .Transport = s.Transport});
  };
  b.UserAgent = [] { return GetCLIUserAgent(); };
  b.Transport = [](std::shared_ptr<logging::Logger> logger) -> std::shared_ptr<http::RoundTripper> {
    return GetVelkAgentTransport(std::move(logger), nullptr);
  };
  return b;
}

// The returned function holds its own client pointer and context, so it may outlive this call. A
// service without addresses gives an empty list, not an error.
ContainerIpsLookup ContainerIpsOf(std::shared_ptr<vurnsdk::VelkClient> client, context::Ctx ctx) {
  return [client = std::move(client), ctx = std::move(ctx)](
             const std::string& stack,
             const std::string& service) -> Result<std::vector<std::string>> {
    auto svc = client->GetServiceInspect(ctx, stack, service);
    if (!svc) return Fail(svc.error());
    return svc->ContainerIps.value_or(std::vector<std::string>{});
  };
}

}  // namespace vurn
