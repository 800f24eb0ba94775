/*
 * Builds the default user agent from the SDK version and a compiler token fixed when this source
 * is compiled.
 */
#include "vurnsdk/useragent.h"

#include <fmt/core.h>

namespace vurn::vurnsdk {

namespace {

// Clang defines __GNUC__ too, so its branch has to come first.
std::string RuntimeToken() {
#if defined(__clang__)
  return fmt::format("clang/{}.{}.{}", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
  return fmt::format("gcc/{}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
  return "c++/unknown";
#endif
}

}  // namespace

std::string GetDefaultUserAgent() {
  return fmt::format("vurnsdk/{} {} linux", kSdkVersion, RuntimeToken());
}

}  // namespace vurn::vurnsdk
