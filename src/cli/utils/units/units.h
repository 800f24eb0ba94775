// Short texts of list columns: the age and the size of an image. Pure
// functions; any thread may call them.
#pragma once

#include <cstdint>
#include <string>

namespace vurn::units {

// The size above which an image is reported as too large to deploy: 3 GiB.
inline constexpr int64_t DEFAULTMAXIMAGESIZE = int64_t{3} << 30;

// An age given in nanoseconds: "Less than a second" (zero and negative
// durations included), "%d seconds", "About a minute", "%d minutes",
// "About an hour", "%d hours", then days below two weeks, weeks below 90
// days, months (30 days) below 730 days, and years (365 days).
std::string HumanDuration(int64_t nanoseconds);

// A size in whole MB (2^20 bytes, at least 1): "%d MB"; "UNKNOWN" for 0;
// "%d MB > max [%d MB], size may too large to deploy!" when size > max.
std::string HumanImageSize(int64_t size, int64_t max);

}  // namespace vurn::units
