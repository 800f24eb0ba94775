// The second generation's streams group: /v2/exec/{id}/... and
// /v1/webdav/{ip}/processes/{name}/files/{path...}.
#include "fake/platform_routes.h"

namespace vurn::fake {

std::span<const PlatformRoute> V2StreamRoutes() { return {}; }

}  // namespace vurn::fake
