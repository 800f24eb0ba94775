// The access points group of the fake platform: /v3/aps/....
#include "fake/platform_routes.h"

namespace vurn::fake {

std::span<const PlatformRoute> ApRoutes() { return {}; }

}  // namespace vurn::fake
