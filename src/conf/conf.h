// The version the RPC client names in its default user agent (rpc/user_agent.h,
// formed with the empty application name on first use).
#pragma once

namespace vurn::conf {

// The version in the RPC client's default user agent.
inline constexpr const char* kVersion = "7.0.0";

}  // namespace vurn::conf
