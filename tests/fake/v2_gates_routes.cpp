// The second generation's gates group: /v1/gates/..., /v1/floatingips/...,
// /v1/jobs/..., /v1/jobinstances/....
#include "fake/platform_routes.h"

namespace vurn::fake {

std::span<const PlatformRoute> V2GateRoutes() { return {}; }

}  // namespace vurn::fake
