/*
 * Checks the texts that HumanDuration and HumanImageSize give on both sides of each point where
 * the wording or the unit changes. Both tests walk a table and compare whole strings, so a change
 * of wording fails here as well as a change of rule. Counts are cut down to whole units, never
 * rounded up.
 */
#include "cli/utils/units/units.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace vurn::units {
namespace {

// Durations are counted in nanoseconds, so a millisecond is a million.
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSec = 1000 * kMs;
constexpr int64_t kMin = 60 * kSec;
constexpr int64_t kHour = 60 * kMin;

TEST(HumanDurationTest, RuleBoundaries) {
  struct Case {
    const char* name;
    int64_t d;
    std::string want;
  };
  // 335 hours are 13.96 days and show as 13, while 336 hours are 14 days and turn into 2 weeks.
  // Months have 30 days and years 365: 2160 hours are 90 days, or 3 months, and 17520 hours are
  // 730 days, or 2 years.
  const Case cases[] = {
      {"negative", -5 * kHour, "Less than a second"},
      {"most negative", std::numeric_limits<int64_t>::min(), "Less than a second"},
      {"zero", 0, "Less than a second"},
      {"just under a second", kSec - 1, "Less than a second"},
      {"one second", kSec, "1 seconds"},
      {"59.9 seconds", 59 * kSec + 900 * kMs, "59 seconds"},
      {"60 seconds", 60 * kSec, "About a minute"},
      {"119.9 seconds", 119 * kSec + 900 * kMs, "About a minute"},
      {"two minutes", 2 * kMin, "2 minutes"},
      {"59m59s", 59 * kMin + 59 * kSec, "59 minutes"},
      {"one hour", kHour, "About an hour"},
      {"1h59m", kHour + 59 * kMin, "About an hour"},
      {"two hours", 2 * kHour, "2 hours"},
      {"47h59m", 47 * kHour + 59 * kMin, "47 hours"},
      {"48 hours", 48 * kHour, "2 days"},
      {"335 hours", 335 * kHour, "13 days"},
      {"336 hours", 336 * kHour, "2 weeks"},
      {"2159 hours", 2159 * kHour, "12 weeks"},
      {"2160 hours", 2160 * kHour, "3 months"},
      {"17519 hours", 17519 * kHour, "24 months"},
      {"17520 hours", 17520 * kHour, "2 years"},
      {"most positive", std::numeric_limits<int64_t>::max(), "292 years"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HumanDuration(c.d), c.want) << c.name;
  }
}

TEST(HumanImageSizeTest, SizesAndMaximum) {
  constexpr int64_t kMB = 1 << 20;
  struct Case {
    const char* name;
    int64_t size;
    int64_t max;
    std::string want;
  };
  // Zero is answered before the maximum is looked at, and a size below 1 MB shows as 1. One byte
  // over the maximum is refused although both numbers print as 3072, because bytes are compared,
  // not megabytes.
  const Case cases[] = {
      {"zero", 0, DEFAULTMAXIMAGESIZE, "UNKNOWN"},
      {"zero over a negative maximum", 0, -1, "UNKNOWN"},
      {"one byte", 1, DEFAULTMAXIMAGESIZE, "1 MB"},
      {"just under 2 MB", 2 * kMB - 1, DEFAULTMAXIMAGESIZE, "1 MB"},
      {"2 MB", 2 * kMB, DEFAULTMAXIMAGESIZE, "2 MB"},
      {"at the maximum", 3221225472, DEFAULTMAXIMAGESIZE, "3072 MB"},
      {"one byte over", 3221225473, DEFAULTMAXIMAGESIZE,
       "3072 MB > max [3072 MB], size may too large to deploy!"},
      {"maximum below 1 MB", 5 * kMB, kMB - 1, "5 MB > max [0 MB], size may too large to deploy!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HumanImageSize(c.size, c.max), c.want) << c.name;
  }
  // 3072 times 1048576 bytes.
  EXPECT_EQ(DEFAULTMAXIMAGESIZE, 3221225472);
}

}  // namespace
}  // namespace vurn::units
