#include "cli/utils/decode/times.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "errors/errors.h"
#include "zone/scoped_zone.h"

namespace vurn::decode {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(ParseDurationTest, Table) {
  struct Case {
    std::string text;
    bool ok;
    nanoseconds want;
  };
  const Case cases[] = {
      {"0", true, nanoseconds(0)},
      {"-0", true, nanoseconds(0)},
      {"1h30m", true, minutes(90)},
      {"1.5h", true, minutes(90)},
      {"300ms", true, milliseconds(300)},
      {"-1.5h", true, -minutes(90)},
      {"+5s", true, seconds(5)},
      {"1h1h", true, hours(2)},
      {"2us", true, nanoseconds(2000)},
      {"2\xC2\xB5s", true, nanoseconds(2000)},
      {"2\xCE\xBCs", true, nanoseconds(2000)},
      {".5s", true, milliseconds(500)},
      {"1.s", true, seconds(1)},
      {"1.000000001s", true, nanoseconds(1000000001)},
      {"0.1234567890123456789s", true, nanoseconds(123456789)},
      {"9223372036854775807ns", true, nanoseconds(INT64_MAX)},
      {"-9223372036854775808ns", true, nanoseconds(INT64_MIN)},
      {"2562047h", true, hours(2562047)},
      {"9223372036854775808ns", false, {}},
      {"2562048h", false, {}},
      {"", false, {}},
      {"-", false, {}},
      {"1", false, {}},
      {"h", false, {}},
      {".s", false, {}},
      {"1x", false, {}},
      {"1 s", false, {}},
      {"--1s", false, {}},
      {"1.5", false, {}},
      {"1H", false, {}},
  };
  for (const Case& c : cases) {
    auto got = ParseDuration(c.text);
    EXPECT_EQ(got.has_value(), c.ok) << "'" << c.text << "'";
    if (got && c.ok) {
      EXPECT_EQ(got->count(), c.want.count()) << c.text;
    }
    if (!got) {
      EXPECT_NE(ErrText(got.error()).find(c.text), std::string::npos) << c.text;
    }
  }
}

TEST(FormatDurationTest, Table) {
  const std::pair<nanoseconds, std::string> cases[] = {
      {nanoseconds(0), "0s"},       {nanoseconds(5), "5ns"},
      {nanoseconds(1500), "1.5us"}, {milliseconds(300), "300ms"},
      {seconds(1), "1s"},           {milliseconds(1500), "1.5s"},
      {minutes(90), "1h30m0s"},     {seconds(61), "1m1s"},
      {-minutes(2), "-2m0s"},       {nanoseconds(INT64_MIN), "-2562047h47m16.854775808s"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(FormatDuration(d), want) << want;
  for (const auto& [d, want] : cases) {
    auto back = ParseDuration(want);
    ASSERT_TRUE(back) << want;
    EXPECT_EQ(*back, d) << want;
  }
}

// Runs under a fixed zone (no tzdata needed) and restores the old one.
class ParseTimeTest : public ::testing::Test {
 protected:
  static void SetZone(const char* tz) { zone::ScopedZone::Set(tz); }
  // A local wall-clock time in the current zone.
  static Time Local(int y, int mo, int d, int h, int mi, int s = 0) {
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return Time(seconds(mktime(&t)));
  }
  static std::string Show(Time t) {
    time_t s = static_cast<time_t>(std::chrono::floor<seconds>(t).time_since_epoch().count());
    struct tm local {};
    localtime_r(&s, &local);
    char buf[64];
    strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    return buf;
  }
  zone::ScopedZone zone_;
};

TEST_F(ParseTimeTest, FormsCompletedFromToday) {
  SetZone("CST-8");
  // A 30-day month in a common year, late in the day with seconds set.
  const Time now = Local(2021, 4, 30, 15, 45, 12) + milliseconds(250);
  struct Case {
    std::string text;
    std::string want;  // local wall-clock time, or "" for the bad-format error
  };
  const Case cases[] = {
      {"10:30", "2021-04-30T10:30:00"},
      {"9", "2021-04-30T09:00:00"},
      {"09", "2021-04-30T09:00:00"},
      {"0", "2021-04-30T00:00:00"},
      {"9:05", "2021-04-30T09:05:00"},
      {"2017-03-05", "2017-03-05T00:00:00"},
      {"2017-03-05T7", "2017-03-05T07:00:00"},
      {"2017-03-05T10:30", "2017-03-05T10:30:00"},
      {"2017-03-05T10:30:45+08:00", "2017-03-05T10:30:00"},
      {"2017-03-05T10:30:45.123Z", "2017-03-05T10:30:00"},
      {"2017-03-05T10:30:45-05:30", "2017-03-05T10:30:00"},
      {"03-05T10", "2021-03-05T10:00:00"},
      {"03-05T10:15", "2021-03-05T10:15:00"},
      {"03-05", "2021-03-05T00:00:00"},
      {"12T08", "2021-04-12T08:00:00"},
      {"0000-03-05", "2021-03-05T00:00:00"},
      {"02-29", "2021-03-01T00:00:00"},  // leap day in a common year
      {"31T10", "2021-05-01T10:00:00"},  // day 31 of a 30-day month
      {"00T10", "2021-03-31T10:00:00"},  // day 00: last of the month before
      {"2017-03-00", "2017-02-28T00:00:00"},
      {"2016-02-29", "2016-02-29T00:00:00"},
      {"2017-02-29", ""},
      {"02-30", ""},
      {"04-31", ""},
      {"05T10:30", ""},
      {"2017-03-05 10:30", ""},
      {"2017-03-05t10", ""},
      {"24", ""},
      {"10:60", ""},
      {"10:5", ""},
      {"123", ""},
      {"13-01", ""},
      {"2017-03-05T10:30:45", ""},
      {"2017-03-05T10:30:45+8:00", ""},
      {"17-03-05", ""},
      {"", ""},
      {" 10", ""},
  };
  for (const Case& c : cases) {
    auto got = ParseTimeAt(c.text, now);
    if (c.want.empty()) {
      ASSERT_FALSE(got) << c.text << " gave " << Show(*got);
      EXPECT_TRUE(errors::Is(got.error(), errors::ErrBadTimeFormat)) << c.text;
      EXPECT_EQ(ErrText(got.error()).rfind("fail to parse time: ", 0), 0u) << c.text;
      continue;
    }
    ASSERT_TRUE(got) << c.text << ": " << ErrText(got.error());
    EXPECT_EQ(Show(*got), c.want) << c.text;
  }
}

TEST_F(ParseTimeTest, ReadInTheLocalZone) {
  // The zone in the text is dropped: the same wall clock gives other instants
  // under other zones.
  SetZone("UTC0");
  auto utc = ParseTimeAt("2017-03-05T10:30:45+08:00", Time{});
  ASSERT_TRUE(utc);
  EXPECT_EQ(std::chrono::floor<seconds>(*utc).time_since_epoch().count(), 1488709800);
  SetZone("CST-8");
  auto cst = ParseTimeAt("2017-03-05T10:30:45+08:00", Time{});
  ASSERT_TRUE(cst);
  EXPECT_EQ(*utc - *cst, hours(8));

  // Today is the local date, not the UTC one: 2021-01-01T02:00 at UTC+8 is
  // still December 31 in UTC.
  const Time now = Local(2021, 1, 1, 2, 0);
  auto today = ParseTimeAt("10:00", now);
  ASSERT_TRUE(today);
  EXPECT_EQ(Show(*today), "2021-01-01T10:00:00");
}

// A nanosecond time holds the years 1678 to 2261: other dates fail as a bad
// form does instead of overflowing, and the edges inside still read.
TEST_F(ParseTimeTest, DatesOutsideTheRangeFail) {
  SetZone("UTC0");
  for (const char* text : {"0017-01-01", "1677-01-01", "2263-01-01", "9999-12-31T23:59"}) {
    SCOPED_TRACE(text);
    auto got = ParseTimeAt(text, Time{});
    ASSERT_FALSE(got);
    EXPECT_TRUE(errors::Is(got.error(), errors::ErrBadTimeFormat)) << ErrText(got.error());
  }
  for (const char* text : {"1678-01-01", "1969-12-31T23:59", "2261-12-31T23:59"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(ParseTimeAt(text, Time{}));
  }
}

}  // namespace
}  // namespace vurn::decode
