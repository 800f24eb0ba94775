/*
 * Checks the JSON Time type by parsing RFC 3339 style texts and comparing the instant, fraction,
 * offset and re-formatted text with fixed expectations. Parse yields a Result, so the table tests
 * confirm success before they read the value, and failures are expected to carry an error text.
 * The later tests cover the default value and FromUnix, and pin down how ordering and equality
 * treat offsets. The tests share no state and can run in any order.
 */
#include "json/time.h"

#include <gtest/gtest.h>

namespace vurn::json {
namespace {

// Texts that read back to themselves, with the instant each stands for
// (the seconds were checked against Python's datetime).
TEST(TimeTest, RoundTripsKeepOffsetAndFraction) {
  struct Case {
    const char* text;
    // Needs 64 bits: the year 9999 and year 1 rows lie far outside the int32_t range.
    int64_t unix;
    int32_t nanos;
    int32_t offset;
  };
  // 10:20:30 at +08:00 is 02:20:30Z, or 1709605230. The same clock reading with Z comes eight
  // hours later, hence + 8 * 3600, and at -00:01 a further 60 seconds later. Fractions scale to
  // nine digits, so .12 means 120000000 ns.
  const Case cases[] = {
      {"2024-03-05T10:20:30+08:00", 1709605230, 0, 8 * 3600},
      {"2000-02-29T23:59:59-05:30", 951888599, 0, -(5 * 3600 + 30 * 60)},
      {"1970-01-01T00:00:00Z", 0, 0, 0},
      {"1969-12-31T23:59:59Z", -1, 0, 0},
      {"9999-12-31T23:59:59Z", 253402300799, 0, 0},
      {"0001-01-01T00:00:00Z", -62135596800, 0, 0},
      {"2024-03-05T10:20:30.1+08:00", 1709605230, 100000000, 8 * 3600},
      {"2024-03-05T10:20:30.12Z", 1709605230 + 8 * 3600, 120000000, 0},
      {"2024-03-05T10:20:30.123Z", 1709605230 + 8 * 3600, 123000000, 0},
      {"2024-03-05T10:20:30.1234Z", 1709605230 + 8 * 3600, 123400000, 0},
      {"2024-03-05T10:20:30.12345Z", 1709605230 + 8 * 3600, 123450000, 0},
      {"2024-03-05T10:20:30.123456Z", 1709605230 + 8 * 3600, 123456000, 0},
      {"2024-03-05T10:20:30.1234567Z", 1709605230 + 8 * 3600, 123456700, 0},
      {"2024-03-05T10:20:30.12345678Z", 1709605230 + 8 * 3600, 123456780, 0},
      {"2024-03-05T10:20:30.123456789Z", 1709605230 + 8 * 3600, 123456789, 0},
      {"2024-03-05T10:20:30.000000001-00:01", 1709605230 + 8 * 3600 + 60, 1, -60},
  };
  for (const Case& c : cases) {
    Result<Time> t = Time::Parse(c.text);
    // A fatal assertion, because the lines below dereference t.
    ASSERT_TRUE(t) << c.text << ": " << ErrText(t.error());
    EXPECT_EQ(t->Unix(), c.unix) << c.text;
    EXPECT_EQ(t->Nanosecond(), c.nanos) << c.text;
    EXPECT_EQ(t->Offset(), c.offset) << c.text;
    EXPECT_EQ(t->Format(), c.text);
  }
}

TEST(TimeTest, WritesTheShortestForm) {
  // Input first, then the expected output: trailing zeros go, and a zero offset of either sign
  // becomes Z.
  const std::pair<const char*, const char*> cases[] = {
      {"2024-03-05T10:20:30.100Z", "2024-03-05T10:20:30.1Z"},
      {"2024-03-05T10:20:30.000000000Z", "2024-03-05T10:20:30Z"},
      {"2024-03-05T10:20:30+00:00", "2024-03-05T10:20:30Z"},
      {"2024-03-05T10:20:30-00:00", "2024-03-05T10:20:30Z"},
      {"2024-03-05t10:20:30z", "2024-03-05T10:20:30Z"},
      // Digits past the nanosecond are dropped.
      {"2024-03-05T10:20:30.1234567891Z", "2024-03-05T10:20:30.123456789Z"},
  };
  for (const auto& [in, out] : cases) {
    Result<Time> t = Time::Parse(in);
    ASSERT_TRUE(t) << in;
    EXPECT_EQ(t->Format(), out) << in;
  }
}

TEST(TimeTest, RefusesMalformedTexts) {
  // "+024" keeps the year four characters wide, so a width check alone would not reject it; the
  // sign itself must be refused.
  const char* cases[] = {
      "",
      "2024-03-05",
      "2024-03-05T10:20:30",       // no zone
      "2024-03-05 10:20:30Z",      // blank for T
      "2024-03-05T10:20:30+0800",  // offset without colon
      "2024-03-05T10:20:30+08",    // short offset
      "2024-03-05T10:20:30.Z",     // empty fraction
      "2024-03-05T10:20:30Zjunk",
      "2024-13-05T10:20:30Z",
      "2024-00-05T10:20:30Z",
      "2023-02-29T10:20:30Z",  // not a leap year
      "1900-02-29T10:20:30Z",
      "2024-04-31T10:20:30Z",
      "2024-03-00T10:20:30Z",
      "2024-03-05T24:00:00Z",
      "2024-03-05T10:60:30Z",
      "2024-03-05T10:20:60Z",
      "2024-03-05T10:20:30+24:00",
      "2024-03-05T10:20:30+08:60",
      "+024-03-05T10:20:30Z",
  };
  for (const char* c : cases) {
    Result<Time> t = Time::Parse(c);
    EXPECT_FALSE(t) << c;
    if (!t) {
      // The message must quote the rejected text.
      EXPECT_NE(ErrText(t.error()).find(c), std::string::npos) << ErrText(t.error());
    }
  }
  EXPECT_TRUE(Time::Parse("2024-02-29T00:00:00Z")) << "leap day";
}

TEST(TimeTest, ZeroValue) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.Format(), "0001-01-01T00:00:00Z");
  Result<Time> parsed = Time::Parse("0001-01-01T00:00:00Z");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->IsZero());
  // Equality also compares offsets, so this holds because both sides have offset 0.
  EXPECT_EQ(*parsed, zero);
  // The same instant written at another offset is still the zero instant.
  EXPECT_TRUE(Time::Parse("0001-01-01T08:00:00+08:00")->IsZero());
  // The zero value is year 1, not the Unix epoch.
  EXPECT_FALSE(Time::FromUnix(0).IsZero());
}

TEST(TimeTest, FromUnixCarriesNanosAndOrdersByInstant) {
  // A negative nanosecond count borrows a second: 10 s less 1 ns is 9 s plus 999999999 ns.
  Time t = Time::FromUnix(10, -1);
  EXPECT_EQ(t.Unix(), 9);
  EXPECT_EQ(t.Nanosecond(), 999999999);
  EXPECT_EQ(Time::FromUnix(10, 2500000000).Unix(), 12);
  EXPECT_EQ(Time::FromUnix(1709605230, 0, 8 * 3600).Format(), "2024-03-05T10:20:30+08:00");

  Time early = *Time::Parse("2024-03-05T10:20:30+08:00");  // 02:20:30Z
  Time late = *Time::Parse("2024-03-05T03:00:00Z");
  // Ordering goes by instant: early shows the later clock reading, 10:20:30 against 03:00:00, yet
  // comes first.
  EXPECT_LT(early, late);
  EXPECT_LT(Time(), early);
  EXPECT_NE(*Time::Parse("2024-03-05T02:20:30Z"), early) << "same instant, other offset";
}

}  // namespace
}  // namespace vurn::json
