// The RPC client's version, and the set-up that forms its default user agent.
#pragma once

namespace vurn::conf {

// The version in the RPC client's default user agent.
inline constexpr const char* kVersion = "7.0.0";

}  // namespace vurn::conf
