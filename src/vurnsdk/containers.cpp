// Container operations of VelkClient and the exec stream, which dials the host itself.
#include <fmt/format.h>

#include "vurnsdk/call.h"
#include "vurnsdk/velk_client_imp.h"

namespace vurn::vurnsdk {

Result<ContainerInfo> velkClientImp::GetContainerInspect(const context::Ctx& ctx,
                                                         const std::string& ip) {
  return CallFor<ContainerInfo>(
      rpc_, ctx, "GET", Url(fmt::format("/v3/containers/{}/inspect", http::EscapePathSegment(ip))));
}

}  // namespace vurn::vurnsdk
