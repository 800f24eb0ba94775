/*
 * Cuts a nanosecond or byte count down to whole units and words it as one short text. A duration
 * is tried in seconds, then minutes, then hours, and the first limit it stays under picks the
 * wording. Nothing is kept between calls.
 */
#include "cli/utils/units/units.h"

#include <fmt/core.h>

namespace vurn::units {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kMB = int64_t{1} << 20;

// Whole units as the double-precision count truncated toward zero; the
// remainder is added separately so large durations keep their precision.
int64_t Whole(int64_t d, int64_t unit) {
  int64_t whole = d / unit;
  int64_t rest = d % unit;
  double v = static_cast<double>(whole) + static_cast<double>(rest) * (1.0 / unit);
  return static_cast<int64_t>(v);
}

}  // namespace

std::string HumanDuration(int64_t nanoseconds) {
  int64_t seconds = Whole(nanoseconds, kSecond);
  if (seconds < 1) return "Less than a second";
  if (seconds < 60) return fmt::format("{} seconds", seconds);
  int64_t minutes = Whole(nanoseconds, kMinute);
  if (minutes == 1) return "About a minute";
  if (minutes < 60) return fmt::format("{} minutes", minutes);
  int64_t hours = Whole(nanoseconds, kHour);
  if (hours == 1) return "About an hour";
  if (hours < 48) return fmt::format("{} hours", hours);
  // Days and longer divide the whole hours already cut, and each range starts at two or more of
  // its unit: 48 hours give 2 days, 336 give 2 weeks, 2160 give 3 months, 17520 give 2 years.
  if (hours < 24 * 14) return fmt::format("{} days", hours / 24);
  if (hours < 24 * 90) return fmt::format("{} weeks", hours / 24 / 7);
  if (hours < 24 * 730) return fmt::format("{} months", hours / 24 / 30);
  return fmt::format("{} years", hours / 24 / 365);
}

std::string HumanImageSize(int64_t size, int64_t max) {
  int64_t mb = size / kMB;
  if (mb == 0) mb = 1;
  if (size == 0) return "UNKNOWN";
  // Compared in bytes, not in the rounded MB.
  if (size > max) {
    return fmt::format("{} MB > max [{} MB], size may too large to deploy!", mb, max / kMB);
  }
  return fmt::format("{} MB", mb);
}

}  // namespace vurn::units
