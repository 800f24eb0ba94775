// The second generation's services group: /v2/images, /v2/services/..., /v2/pods/....
#include "fake/platform_routes.h"

namespace vurn::fake {

std::span<const PlatformRoute> V2ServiceRoutes() { return {}; }

}  // namespace vurn::fake
