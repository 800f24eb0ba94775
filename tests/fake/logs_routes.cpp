// The logs group of the fake platform: /v3/logs/containers/{ip}/realtime
// (an upgrade) and /v3/logs/search/{repo}.
#include "fake/platform_routes.h"

namespace vurn::fake {

std::span<const PlatformRoute> LogRoutes() { return {}; }

}  // namespace vurn::fake
