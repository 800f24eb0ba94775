/*
 * Adapts the platform client's service inspection to the lookup that parseContainer takes.
 */
#include "cli/vurn/shared/refs/container_ips.h"

#include "vurnsdk/velk_client.h"

namespace vurn {

ContainerIpsLookup ContainerIpsOf(std::shared_ptr<vurnsdk::VelkClient> client, context::Ctx ctx) {
  return [client = std::move(client), ctx = std::move(ctx)](
             const std::string& stack,
             const std::string& service) -> Result<std::vector<std::string>> {
    auto svc = client->GetServiceInspect(ctx, stack, service);
    if (!svc) return Fail(svc.error());
    // An absent address list becomes an empty one, which parseContainer reports as zero
    // containers.
    return svc->ContainerIps.value_or(std::vector<std::string>{});
  };
}

}  // namespace vurn
