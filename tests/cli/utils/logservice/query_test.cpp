/*
 * Checks how a query such as "(a,b|c)" is translated into a search expression, and how reserved
 * bytes are escaped. A table drives most of it: each query goes through a new parser in plain mode
 * and again in log mode, and the result or the error text is compared with one expected string.
 * The fixture fixes both the time zone and the clock the parser is given, so rows with partial or
 * open-ended times have one right answer on any machine. The escaping tests need neither and run
 * without the fixture.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "cli/utils/logservice/logservice.h"
#include "json/time.h"
#include "zone/scoped_zone.h"

namespace vurn::logservice {
namespace {

// Sets TZ for one test and puts the old value back.
class ZoneTest : public ::testing::Test {
 protected:
  // Switches the zone in the middle of a test. It keeps no old value itself; putting that back is
  // left to zone_.
  static void Zone(const char* tz) { zone::ScopedZone::Set(tz); }
  // 2017-03-01T10:30:45.5+08:00
  static decode::Time Now() {
    // The result is used unchecked, so this literal has to stay parseable.
    auto t = json::Time::Parse("2017-03-01T10:30:45.5+08:00");
    // Unix() carries whole seconds only; the half second is added as 500,000,000 ns.
    return decode::Time(std::chrono::seconds(t->Unix()) +
                        std::chrono::nanoseconds(t->Nanosecond()));
  }
  // Now is static, so its address is an ordinary function pointer the parser can call without a
  // fixture object.
  static queryParser Parser(bool log) { return queryParser{log, &ZoneTest::Now}; }

  // POSIX zone strings count the offset westwards, so "CST-8" is UTC+8, matching the +08:00 of Now
  // and of the expected times.
  zone::ScopedZone zone_{"CST-8"};
};

// Serves as an expected text and also as the mark of the rows whose error value is checked too.
constexpr char kInvalid[] = "invalid query format";

struct Case {
  std::string text;
  std::string plain;  // result, or the error text
  std::string log;    // "" : the same as plain
};

using QueryTest = ZoneTest;

TEST_F(QueryTest, TranslatesBothModes) {
  // Log mode wraps a text value in stars, or in quotes once it holds a space: "(a ,b)" keeps the
  // space after a and gives "a " in quotes, while a tab leaves the stars. Number and time rows
  // leave the third column out because both modes agree. Open ends are filled in: [,500] starts at
  // 0, and an open startAt range runs from midnight to the clock cut to the minute, 10:30:45.5
  // becoming 10:30:00.
  const Case cases[] = {
      // The language's examples.
      {"(error)", "(log:error)", "(log:*error*)"},
      {"(hello world)", "(log:hello world)", "(log:\"hello world\")"},
      {"(path:/var/log/a.log)", "(path:/var/log/a.log)", "(path:*\\/var\\/log\\/a.log*)"},
      {"(statusCode>=500)", "(statusCode:>=500)"},
      {"(statusCode:[200,299])", "(statusCode:[200 TO 299])"},
      {"(statusCode:[,500])", "(statusCode:[0 TO 500])"},
      {"(a,b|c)", "(log:a AND log:b OR log:c)", "(log:*a* AND log:*b* OR log:*c*)"},
      {"(!a,b)", "(NOT log:a AND log:b)", "(NOT log:*a* AND log:*b*)"},
      {"((a)|(b))", "((log:a) OR (log:b))", "((log:*a*) OR (log:*b*))"},
      {"(\"foo\" , \"bar\")", "(log:foo AND log:bar)", "(log:*foo* AND log:*bar*)"},
      {"(method:GET|method:POST)", "(method:GET OR method:POST)",
       "(method:*GET* OR method:*POST*)"},
      // Edge cases.
      {"()", kInvalid},
      {"( )", kInvalid},
      {"(!)", kInvalid},
      {"(,)", kInvalid},
      {"", kInvalid},
      {"   ", kInvalid},
      {"(a b)", "(log:a b)", "(log:\"a b\")"},
      {"(a ,b)", "(log:a  AND log:b)", "(log:\"a \" AND log:*b*)"},
      {"(log: a ,b)", "(log:a AND log:b)", "(log:*a* AND log:*b*)"},
      {"(\"a\\\"b\")", "(log:a\\\"b)", "(log:*a\\\\\\\"b*)"},
      {"(log:\"x\"y)", kInvalid},
      {"(log:\"x\" log:\"y\")", kInvalid},
      {"(log:\"x\" (b)", kInvalid},
      {"((a))", "(log:a)", "(log:*a*)"},
      {"(statusCode:*)", "(statusCode:0)"},
      {"(statusCode:[*,*])", "(statusCode:[0 TO 18446744073709551615])"},
      {"(statusCode<>5)", "parsing \">5\": invalid syntax"},
      {"(startAt>10:00)", "fail to parse time: bad time format"},
      {"(statusCode:[1,2,3])", "invalid field value: \"[1,2,3]\""},
      {"(statusCode:[1])", "invalid field value: \"[1]\""},
      {"(Path:x)", "invalid query field: Path"},
      {"(!!a)", "(NOT NOT log:a)", "(NOT NOT log:*a*)"},
      // Our own rows: each error text and the bytes that are easy to get wrong.
      {"(statusCode:99999999999999999999)", "parsing \"99999999999999999999\": value out of range"},
      {"(statusCode:<=007)", "(statusCode:<=7)"},
      {"(statusCode:-1)", "parsing \"-1\": invalid syntax"},
      {"(statusCode:< 5)", "parsing \" 5\": invalid syntax"},
      {"(elapsedNano:[\t,9\n])", "(elapsedNano:[0 TO 9])"},
      {"(statusCode:[a\"\t\xff\xe4\xb8\xad])", "invalid field value: \"[a\\\"\\t\\xff中]\""},
      {"(nope:1)", "invalid query field: nope"},
      {"(a\tb)", "(log:a\tb)", "(log:*a\tb*)"},
      {"(\ta)", "(log:\ta)", "(log:*\ta*)"},
      {"(log:100%)", "(log:100%)", "(log:*100%*)"},
      {"(log:\xe4\xb8\xad\xff)", "(log:\xe4\xb8\xad\xff)", "(log:*\xe4\xb8\xad\xff*)"},
      {"(log:'a\\\\b c')", "(log:a\\\\b c)", "(log:\"a\\\\b c\")"},
      {"(log:'x\\'y')", "(log:x\\'y)", "(log:*x\\\\'y*)"},
      {"(url:x(y)", "(url:x(y)", "(url:*x\\(y*)"},  // "(" belongs to the value
      {"(url:x(y)!)", kInvalid},                    // which ends at the first ")"
      {"(a(b)", "(log:a(b)", "(log:*a\\(b*)"},
      {"(\"k\":v)", "invalid query field: k"},
      {"(' path ':v)", "(path:v)", "(path:*v*)"},
      {"(:v)", kInvalid},
      {"(<5)", kInvalid},
      {"(log:)", kInvalid},
      {"(log:\"\")", kInvalid},
      {"(log:[)", kInvalid},
      {"(\"a\"b)", kInvalid},
      {"(\"a\"\\)", kInvalid},
      {"(\"a)", kInvalid},
      {"(a,)", kInvalid},
      {"(a,!)", kInvalid},
      {"(!(,b))", kInvalid},
      {"(a())", kInvalid},
      {"a)", kInvalid},
      {"(a", kInvalid},
      {"a", "log:a", "log:*a*"},
      {"(log:[x,y])", "(log:[x,y])", "(log:*\\[x,y\\]*)"},
      {"(log:x y\"z)", "(log:x y\"z)", "(log:\"x y\"z\")"},
      {"(startAt:2017-03-01)", "(startAt:2017-03-01T00:00:00+08:00)"},
      {"(startAt:[12:00,*])", "(startAt:[2017-03-01T12:00:00+08:00 TO 2017-03-01T10:30:00+08:00])"},
      {"(startAt:[,])", "(startAt:[2017-03-01T00:00:00+08:00 TO 2017-03-01T10:30:00+08:00])"},
      {"(startAt:[2017-03-01T00:00:00Z,])",
       "(startAt:[2017-03-01T00:00:00+08:00 TO 2017-03-01T10:30:00+08:00])"},
  };
  for (const Case& c : cases) {
    for (bool log : {false, true}) {
      // An empty log column falls back to plain, so a row that fails alike in both modes states
      // its error once.
      std::string want = log && !c.log.empty() ? c.log : c.plain;
      auto got = Parser(log).parseQuery(c.text);
      std::string text = got ? *got : ErrText(got.error());
      EXPECT_EQ(text, want) << c.text << (log ? " (log)" : " (plain)");
      // Equal text is not enough for a format error: callers can compare against
      // InvalidQueryFormatErr, so the value itself must match.
      if (!got && want == kInvalid) {
        EXPECT_EQ(got.error(), InvalidQueryFormatErr) << c.text;
      }
    }
  }
}

TEST_F(QueryTest, UtcTimesEndInZ) {
  // Replaces the fixture's UTC+8 before parsing; a zero offset is then written as Z rather than
  // +00:00.
  Zone("UTC0");
  auto got = Parser(false).parseQuery("(startAt:2017-03-01T10:00)");
  ASSERT_TRUE(got) << ErrText(got.error());
  EXPECT_EQ(*got, "(startAt:2017-03-01T10:00:00Z)");
}

TEST(EscapeTest, PutsABackslashBeforeEachReservedByte) {
  EXPECT_EQ(Escape("a.b:c/d"), "a.b\\:c\\/d");
  EXPECT_EQ(Escape("x(y)"), "x\\(y\\)");
  // All 22 reserved bytes in a row come out as 44, the backslash itself included.
  EXPECT_EQ(Escape("+-=&|><!(){}[]^\"~*?:/\\"),
            "\\+\\-\\=\\&\\|\\>\\<\\!\\(\\)\\{\\}\\[\\]\\^\\\"\\~\\*\\?\\:\\/\\\\");
  // Space, dot, percent, underscore and tab pass through unchanged.
  EXPECT_EQ(Escape("a b.c%_\t"), "a b.c%_\t");
}

}  // namespace
}  // namespace vurn::logservice
