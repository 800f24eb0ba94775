// Records of the second generation's services, pods, processes and volumes;
// its client adds their fields.
#pragma once

namespace vurn::api {

struct ServiceGetSpec {};
struct ServicesInfo {};

}  // namespace vurn::api
