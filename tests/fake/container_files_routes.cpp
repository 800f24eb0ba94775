// The container files group of the fake platform: /v3/containers/{ip}/webdav/files/{path...}.
#include "fake/platform_routes.h"

namespace vurn::fake {

std::span<const PlatformRoute> ContainerFileRoutes() { return {}; }

}  // namespace vurn::fake
