/*
 * Pins down the header layout, line endings, level filter and time text of the log package, and
 * the order in which the structured logger scrubs and quotes a value. The LogTest cases share one
 * fixed instant and start in UTC, so the expected texts can be written out in full. What is logged
 * lands in lambdas or a string stream, and the cases compare that text.
 */
#include "log/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "logging/logger.h"
#include "secrets/secrets.h"
#include "zone/scoped_zone.h"

namespace vurn::log {
namespace {

using namespace std::chrono;

class LogTest : public ::testing::Test {
 protected:
  static void SetTz(const std::string& tz) { zone::ScopedZone::Set(tz.c_str()); }
  // 2017-03-01 09:05:07.000123456 UTC
  const system_clock::time_point t_ = system_clock::time_point(
      duration_cast<system_clock::duration>(nanoseconds(1488359107000123456LL)));
  zone::ScopedZone zone_{"UTC"};
};

// Under LstdFlags a path is cut after "/src/" when it has one, and kept whole otherwise. The
// blanks count too: a file position has one in front even when nothing precedes it, as in "
// c.cpp:42: ", but a header that ends with an id or a level has none behind it.
TEST_F(LogTest, HeaderTable) {
  struct Case {
    const char* name;
    std::string prefix;
    int flag;
    std::string id;
    std::string file;
    std::string want;
  } cases[] = {
      {"std flags", "", LstdFlags, "eFY0EhUN0W_8sKcU", "/work/main/src/rpc/v2/client.cpp",
       "2017/03/01 09:05:07.000123 [eFY0EhUN0W_8sKcU][ERROR] rpc/v2/client.cpp:42: "},
      {"empty id", "", LstdFlags, "", "/a/src/x.cpp",
       "2017/03/01 09:05:07.000123 [ERROR] x.cpp:42: "},
      {"no /src/ in path", "", LstdFlags, "", "/opt/x/y.cpp",
       "2017/03/01 09:05:07.000123 [ERROR] /opt/x/y.cpp:42: "},
      {"short file without module", "", Lshortfile, "", "/a/src/b/c.cpp", " c.cpp:42: "},
      {"long file", "", Llongfile, "", "/a/src/b/c.cpp", " /a/src/b/c.cpp:42: "},
      {"prefix and time", "p: ", Ltime, "r", "", "p: 09:05:07 [r]"},
      {"microseconds alone", "", Lmicroseconds, "", "", "09:05:07.000123 "},
      {"date and level", "", Ldate | Llevel, "", "", "2017/03/01 [ERROR]"},
  };
  for (const Case& c : cases) {
    std::string buf;
    FormatHeader(&buf, c.prefix, c.flag, t_, c.id, Lerror, c.file, 42);
    EXPECT_EQ(buf, c.want) << c.name;
  }
}

TEST_F(LogTest, OutputLineEndsAndLevels) {
  std::vector<std::string> lines;
  Logger l(
      [&](std::string_view s) {
        lines.emplace_back(s);
        return Err();
      },
      "", Llevel);
  // A newline is added to "a", not doubled on "b\n", and not added to an empty message. The debug
  // line reaches neither the writer nor the counter, yet its call still returns null.
  EXPECT_EQ(l.Output("", Lerror, "a"), nullptr);
  EXPECT_EQ(l.Output("", Lwarn, "b\n"), nullptr);
  EXPECT_EQ(l.Output("id", Linfo, ""), nullptr);
  EXPECT_EQ(l.Output("", Ldebug, "dropped"), nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"[ERROR]a\n", "[WARN]b\n", "[id][INFO]"}));
  EXPECT_EQ(l.LevelStat(Ldebug), 0);
  EXPECT_EQ(l.LevelStat(Lerror), 1);

  Err broken = MakeError("write failed");
  Logger failing([&](std::string_view) { return broken; }, "", 0);
  EXPECT_EQ(failing.Output("", Lerror, "x"), broken);
}

TEST_F(LogTest, OutputShowsTheCallersPosition) {
  std::string line;
  Logger l(
      [&](std::string_view s) {
        line = s;
        return Err();
      },
      "", Lshortfile);
  // This must stay directly above the Output call, whose line number it computes.
  int at = __LINE__ + 1;
  l.Output("", Lerror, "m");
  EXPECT_EQ(line, " log_test.cpp:" + std::to_string(at) + ": m\n");
}

TEST_F(LogTest, TimeTexts) {
  EXPECT_EQ(FormatTime(t_), "2017-03-01 09:05:07.000123456 +0000 UTC");
  // Trailing zeros of the fraction are dropped: 123456 ns less 123456 leaves no fraction, and
  // 123456 + 544 = 124000 ns shows as .000124.
  EXPECT_EQ(FormatTime(t_ - nanoseconds(123456)), "2017-03-01 09:05:07 +0000 UTC");
  EXPECT_EQ(FormatTime(t_ + nanoseconds(544)), "2017-03-01 09:05:07.000124 +0000 UTC");
  // POSIX zone strings count hours west of UTC, so "CET-1" is one hour ahead, and 3:30 below takes
  // 09:05 back to 05:35.
  SetTz("CET-1");
  EXPECT_EQ(FormatTime(t_), "2017-03-01 10:05:07.000123456 +0100 CET");
  SetTz("<-0330>3:30");
  EXPECT_EQ(FormatTime(t_), "2017-03-01 05:35:07.000123456 -0330 -0330");
}

// The logger scrubs each value before it quotes it: its quoting of a text
// that already holds an escaped secret would make a form no one registered.
TEST(LoggerTest, ValuesAreScrubbedBeforeTheyAreQuoted) {
  secrets::Register("Pa\"ss\\wd\t1");
  struct Case {
    const char* name;
    std::string value;
    std::string want;  // the field as the line shows it
  } cases[] = {
      {"as it is", "Pa\"ss\\wd\t1", " v=xxxxx\n"},
      {"in JSON", R"({"sk":"Pa\"ss\\wd\t1"})",
       R"( v="{\"sk\":\"xxxxx\"}")"
       "\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    logging::Logger logger(&out);
    logger.Log(logging::Level::kInfo, "m", {{"v", c.value}});
    const std::string line = out.str();
    EXPECT_TRUE(line.ends_with(c.want)) << c.name << ": " << line;
  }
  // The registered secret outlives the loggers above, so it is cleared for the tests that follow.
  secrets::ClearForTest();
}

}  // namespace
}  // namespace vurn::log
