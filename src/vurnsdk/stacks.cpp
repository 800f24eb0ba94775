// Stack and service operations of VelkClient.
#include <fmt/format.h>

#include "vurnsdk/call.h"
#include "vurnsdk/velk_client_imp.h"

namespace vurn::vurnsdk {

Result<std::vector<StackInfo>> velkClientImp::ListStacks(const context::Ctx& ctx) {
  return CallFor<std::vector<StackInfo>>(rpc_, ctx, "GET", Url("/v3/stacks"));
}

Result<ServiceInfo> velkClientImp::GetServiceInspect(const context::Ctx& ctx,
                                                     const std::string& stack,
                                                     const std::string& service) {
  return CallFor<ServiceInfo>(
      rpc_, ctx, "GET",
      Url(fmt::format("/v3/stacks/{}/services/{}/inspect", StackSegment(stack),
                      http::EscapePathSegment(service))));
}

}  // namespace vurn::vurnsdk
