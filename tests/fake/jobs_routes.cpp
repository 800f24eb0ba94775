// The jobs group of the fake platform: /v3/jobs/....
#include "fake/platform_routes.h"

namespace vurn::fake {

std::span<const PlatformRoute> JobRoutes() { return {}; }

}  // namespace vurn::fake
