// Records of the registry index; the index client adds their fields.
#pragma once

namespace vurn::vurnsdk {

struct ImageSpec {};
struct ImageConfig {};
struct Repo {};
struct Tag {};
struct IndexConfig {};

}  // namespace vurn::vurnsdk
