// The platform SDK's default user agent.
#pragma once

#include <string>

namespace vurn::vurnsdk {

inline constexpr char kSdkVersion[] = "2.4.0";

// "vurnsdk/2.4.0 <compiler>/<version> linux", the compiler being the one the
// program was built with ("gcc/12.2.0"). Never fails; thread-safe.
std::string GetDefaultUserAgent();

}  // namespace vurn::vurnsdk
