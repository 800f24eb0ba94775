// The containers group of the fake platform: /v3/containers/{ip}/..., the exec stream an upgrade.
#include "fake/platform_routes.h"

namespace vurn::fake {

std::span<const PlatformRoute> ContainerRoutes() { return {}; }

}  // namespace vurn::fake
