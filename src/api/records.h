// Records of the second-generation API; its client adds their fields.
#pragma once

namespace vurn::api {

struct ServiceGetSpec {};
struct ServicesInfo {};

}  // namespace vurn::api
