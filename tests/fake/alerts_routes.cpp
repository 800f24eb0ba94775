// The alerts and config services group of the fake platform: /v3/alert/...,
// /v3/configservices/..., /v3/webproxy.
#include "fake/platform_routes.h"

namespace vurn::fake {

std::span<const PlatformRoute> AlertRoutes() { return {}; }

}  // namespace vurn::fake
