#include "cli/vurn/commands/logs/lines.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vurn {
namespace {

json::Time T(const char* text) { return *json::Time::Parse(text); }

vurnsdk::Hit PodHit() {
  vurnsdk::Hit h;
  h.CollectedAt = T("2017-03-01T08:30:15.123456789+08:00");
  h.Log = "hello\\\\tworld";
  h.Path = "/var/log/a.log";
  h.JobInstance = "ji";
  h.PodIp = "10.0.0.2";
  h.PodName = "default/web";
  h.Source = "stdout";
  h.Host = "node-1";
  h.StatusCode = 7;
  return h;
}

vurnsdk::Hit AccessHit() {
  vurnsdk::Hit h;
  h.CollectedAt = T("2017-03-01T00:30:15Z");
  h.StartAt = T("2017-03-01T08:30:14.5+08:00");
  h.Method = "GET";
  h.Url = "/a";
  h.RequestBody = "b";
  h.StatusCode = 200;
  h.ElapsedNano = 1500;
  h.GateId = "k3v9q2ma";
  return h;
}

std::string F(const char* name, const std::string& value) {
  return std::string("\x1b[1;31m") + name + "\x1b[1;34m: " + value + "\x1b[0m";
}
const std::string kLead = "\n\x1b[1;33m>>>\x1b[0m ";

TEST(LinesTest, FormatsPodAndAccessHits) {
  struct Case {
    const char* name;
    vurnsdk::Hit hit;
    std::string repo;
    bool print_time;
    decode::List with;
    std::string want;
  };
  vurnsdk::Hit empty_log = PodHit();
  empty_log.Log = "";
  vurnsdk::Hit utc = PodHit();
  utc.CollectedAt = T("2017-03-01T00:30:15.5Z");
  vurnsdk::Hit blank_access;
  blank_access.StartAt = T("2017-03-01T00:00:00Z");
  vurnsdk::Hit slow = AccessHit();
  slow.ElapsedNano = 2000000000000;
  vurnsdk::Hit tenth = AccessHit();
  tenth.ElapsedNano = 100000000000;
  const std::string pod_all = kLead + F("time", "2017-03-01T08:30:15.123456789+08:00") + ", " +
                              F("path", "/var/log/a.log") + ", " + F("pattern", "") + ", " +
                              F("jobInstance", "ji") + ", " + F("jobTask", "") + ", " +
                              F("container", "10.0.0.2") + ", " + F("service", "default/web") +
                              ", " + F("source", "stdout");
  const std::string access_line =
      "2017-03-01 08:30:14.500000+08:00\tGET\t/a\t-\t-\tb\t200\t-\t-\t0.0015ms";
  const std::string access_all =
      kLead + F("time", "2017-03-01T00:30:15Z") + ", " + F("type", "") + ", " +
      F("requestApp", "") + ", " + F("gateId", "k3v9q2ma") + ", " +
      F("startAt", "2017-03-01T08:30:14.5+08:00") + ", " + F("method", "GET") + ", " +
      F("url", "/a") + ", " + F("reqId", "") + ", " + F("statusCode", "200") + ", " +
      F("elapsedNano", "1500") + ", " + F("requestHeader", "") + ", " + F("requestParams", "") +
      ", " + F("requestBody", "b") + ", " + F("responseHeader", "") + ", " + F("responseBody", "");
  const Case cases[] = {
      {"plain pod line, tab mark replaced", PodHit(), "pod", false, std::nullopt, "hello\tworld"},
      {"time at +08:00", PodHit(), "pod", true, std::nullopt,
       "2017-03-01 08:30:15.123456+08:00 hello\tworld"},
      {"time at UTC", utc, "pod", true, std::nullopt, "2017-03-01 00:30:15.500000Z hello\tworld"},
      {"all on pod", PodHit(), "pod", false, decode::List({"all"}), "hello\tworld" + pod_all},
      {"all on access", AccessHit(), "access", false, decode::List({"all"}),
       access_line + access_all},
      {"time;time", PodHit(), "pod", false, decode::List({"time", "time"}),
       "hello\tworld" + kLead + F("time", "2017-03-01T08:30:15.123456789+08:00") + ", " +
           F("time", "2017-03-01T08:30:15.123456789+08:00")},
      {"all;time is not all", PodHit(), "pod", false, decode::List({"all", "time"}),
       "hello\tworld" + kLead + F("time", "2017-03-01T08:30:15.123456789+08:00")},
      {"aliases and a key", PodHit(), "pod", false,
       decode::List({"container", "service", "jobInstance", "JobInstance", "log"}),
       "hello\tworld" + kLead + F("container", "10.0.0.2") + ", " + F("service", "default/web") +
           ", " + F("jobInstance", "ji")},
      {"host shows nothing", PodHit(), "pod", false, decode::List({"host"}), "hello\tworld"},
      {"host on access too", AccessHit(), "access", false, decode::List({"host"}), access_line},
      {"statusCode on access", AccessHit(), "access", false, decode::List({"statusCode"}),
       access_line + kLead + F("statusCode", "200")},
      {"statusCode on pod", PodHit(), "pod", false, decode::List({"statusCode"}), "hello\tworld"},
      {"empty log text", empty_log, "pod", true, decode::List({"all"}), ""},
      {"dashes and zero", blank_access, "access", false, std::nullopt,
       "2017-03-01 00:00:00.000000Z\t-\t-\t-\t-\t-\t0\t-\t-\t0ms"},
      {"2000 seconds", slow, "access", false, std::nullopt,
       "2017-03-01 08:30:14.500000+08:00\tGET\t/a\t-\t-\tb\t200\t-\t-\t2e+06ms"},
      {"100 seconds", tenth, "access", false, std::nullopt,
       "2017-03-01 08:30:14.500000+08:00\tGET\t/a\t-\t-\tb\t200\t-\t-\t100000ms"},
  };
  for (const Case& c : cases) {
    LogsSearchArgs args;
    args.repoType = c.repo;
    args.PrintTime = c.print_time;
    args.With = c.with;
    auto lines = formatLogs({c.hit}, args);
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0], c.want) << c.name;
  }
}

TEST(LinesTest, ShortestDecimalSwitchesToExponentsAtTheEnds) {
  const std::pair<double, const char*> cases[] = {
      {0, "0"},           {0.0015, "0.0015"},   {0.0001, "0.0001"},
      {0.00001, "1e-05"}, {100000, "100000"},   {1e6, "1e+06"},
      {1.5e6, "1.5e+06"}, {123.456, "123.456"}, {0.1 + 0.2, "0.30000000000000004"},
  };
  for (auto [v, want] : cases) EXPECT_EQ(FormatShortest(v), want) << want;
}

TEST(LinesTest, TailPrintsInReverse) {
  std::ostringstream out;
  LogsSearchArgs args;
  args.Tail = true;
  ASSERT_EQ(printLogs(out, {"c", "b", "", "a"}, args), nullptr);
  EXPECT_EQ(out.str(), "a\n\nb\nc\n");
}

}  // namespace
}  // namespace vurn
