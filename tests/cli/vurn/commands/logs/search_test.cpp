/*
 * Runs the logs search command in a test harness against a mock client whose searches are answered
 * from an in-memory log model. Each test fills the model, and sets a page limit or a failing
 * search where it needs one, before it runs the command. It then checks the recorded search
 * arguments, the printed text and the exit status. The fixture makes service and container lookups
 * fail by default and pins the time zone, so dates on the command line become fixed nanosecond
 * bounds. The last test covers the parent logs command and its need for a login.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/logs/logs.h"
#include "cli/vurn/kit/cmdkit.h"
#include "fake/logs_model.h"
#include "json/value.h"
#include "vurnsdk/mock_velk_client.h"
#include "zone/scoped_zone.h"

namespace vurn {
namespace {

using ::testing::_;
using ::testing::Return;

// Forty characters make this word a job target: its query matches jobInstance or jobTask, and it
// works even though the fixture fails service and container lookups.
const std::string kJob(40, 'a');

// The searches a run made, answered from the fake's log model as the
// platform would page them.
struct Searches {
  fake::LogModel model;
  // Arguments in call order. A failing search is recorded too, so the size counts attempts, not
  // answers.
  std::vector<vurnsdk::SearchContainerLogsArgs> seen;
  // Compared with the zero-based index of the search just recorded, so -1 matches none and each
  // search succeeds by default.
  int fail_at = -1;  // the index of a search that fails

  // The action keeps a pointer to this object, so it must stay alive and in place while the mock
  // can still be called.
  void Wire(vurnsdk::MockVelkClient& mock) {
    ON_CALL(mock, SearchContainerLogs(_, _))
        .WillByDefault(
            [this](const context::Ctx&,
                   const vurnsdk::SearchContainerLogsArgs& a) -> Result<vurnsdk::LogsSearchResult> {
              seen.push_back(a);
              if (static_cast<int>(seen.size()) - 1 == fail_at) return Fail(MakeError("boom"));
              // The model stores under "pod" what the client arguments call "container"; other
              // names, such as "access", pass unchanged. Tests must therefore generate their lines
              // under "pod".
              std::string repo = a.RepoType == "container" ? "pod" : a.RepoType;
              fake::LogSearch s{repo, a.Query, std::nullopt, a.Sort};
              // Size 0 means no size was asked for, so the model's own default page size applies.
              if (a.Size != 0) s.size = a.Size;
              vurnsdk::LogsSearchResult out;
              // The answer goes through JSON decoding, so an answer that does not fit the result
              // type surfaces as a failed search.
              if (Err e = json::DecodeInto(model.Search(s), out)) return Fail(e);
              return out;
            });
  }
};

class LogsSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mock_ = h_.Mock();
    searches_.Wire(*mock_);
    // Every target is unknown unless a test says otherwise.
    ON_CALL(*mock_, GetServiceExport(_, _, _)).WillByDefault(Return(Fail(MakeError("no service"))));
    ON_CALL(*mock_, GetContainerInspect(_, _))
        .WillByDefault(Return(Fail(MakeError("no container"))));
  }
  cmdkit::Outcome Run(const std::vector<std::string>& words) {
    h_.LoggedIn();
    return h_.Run(CmdLogsSearch, words);
  }

  cmdkit::Harness h_;
  std::shared_ptr<::testing::NiceMock<vurnsdk::MockVelkClient>> mock_;
  Searches searches_;
  // POSIX zone strings count hours west of Greenwich as positive, so this is eight hours ahead of
  // UTC, and midnight on 2017-03-01 is 16:00 UTC the day before.
  zone::ScopedZone zone_{"CST-8"};
};

// 2017-03-01T00:00:00+08:00 and 01:00 in nanoseconds.
constexpr int64_t kFrom = 1488297600000000000;
// One hour is 3600 seconds times 1000000000 nanoseconds.
constexpr int64_t kTo = kFrom + 3600000000000;

TEST_F(LogsSearchTest, AssemblesTheQueryForEachTargetKind) {
  ON_CALL(*mock_, GetServiceExport(_, "default", "web"))
      .WillByDefault(Return(vurnsdk::ServiceExportInfo{}));
  ON_CALL(*mock_, GetServiceExport(_, "shop", "api"))
      .WillByDefault(Return(vurnsdk::ServiceExportInfo{}));
  ON_CALL(*mock_, GetContainerInspect(_, "10.0.0.2"))
      .WillByDefault(Return(vurnsdk::ContainerInfo{}));
  // The bounds that the -f and -t words added in the loop must produce; each expected query starts
  // with them.
  const std::string range =
      "collectedAtNano:[" + std::to_string(kFrom) + " TO " + std::to_string(kTo) + "]";
  struct Case {
    std::vector<std::string> words;
    std::string repo;
    std::string q;
  };
  // Clauses come in a fixed order: range, source, query, log text, target. A bare service name
  // gets the stack "default", and its slash is escaped in the query. For the host name, only the
  // label before the first dot becomes the gateId. The query operator moves behind a colon, so
  // statusCode>=500 becomes statusCode:>=500. The percent rows show that user text reaches the
  // query unchanged and is not read as a format string.
  const Case cases[] = {
      {{kJob}, "container", range + " AND (jobInstance:" + kJob + " OR jobTask:" + kJob + ")"},
      {{"web"}, "container", range + " AND podName:default\\/web"},
      {{"shop/api"}, "container", range + " AND podName:shop\\/api"},
      {{"10.0.0.2"}, "container", range + " AND podIp:10.0.0.2"},
      {{"k3v9q2ma.example.net"}, "access", range + " AND gateId:k3v9q2ma"},
      {{"web", "-s", "stdout", "-q", "statusCode>=500", "-l", "error x"},
       "container",
       range + " AND source:stdout AND (statusCode:>=500) AND (log:\"error x\") AND "
               "podName:default\\/web"},
      {{"web", "-q", "log:100%"}, "container", range + " AND (log:100%) AND podName:default\\/web"},
      {{"web", "-q", "%n%s%d"}, "container", range + " AND (log:%n%s%d) AND podName:default\\/web"},
      {{"web", "-s", "a%%b"}, "container", range + " AND source:a%%b AND podName:default\\/web"},
  };
  for (const Case& c : cases) {
    // The fixture lives through the whole table, so the searches of the previous row have to be
    // dropped before counting.
    searches_.seen.clear();
    std::vector<std::string> words = c.words;
    for (const char* w : {"-f", "2017-03-01", "-t", "2017-03-01T01:00"}) words.push_back(w);
    auto got = Run(words);
    ASSERT_EQ(got.status, 0) << c.words[0] << ": " << got.err;
    // The model is empty here, and an empty first page must end the paging after a single search.
    ASSERT_EQ(searches_.seen.size(), 1u) << c.words[0];
    EXPECT_EQ(searches_.seen[0].RepoType, c.repo) << c.words[0];
    EXPECT_EQ(searches_.seen[0].Query, c.q) << c.words[0];
    EXPECT_EQ(searches_.seen[0].Sort, "collectedAtNano:asc");
    EXPECT_EQ(searches_.seen[0].Size, 100);
    EXPECT_EQ(searches_.seen[0].From, 0);
    EXPECT_EQ(got.out, "\nSummary: 0/0\nLogs: use -n <N> to show more\n") << c.words[0];
  }
}

TEST_F(LogsSearchTest, DurationAndTailSetTheWindow) {
  searches_.seen.clear();
  // Start plus duration gives the end: one hour after kFrom is kTo, the same window that -t gives
  // elsewhere.
  ASSERT_EQ(Run({kJob, "-f", "2017-03-01", "-d", "1h", "--tail", "--no-summary"}).status, 0);
  ASSERT_EQ(searches_.seen.size(), 1u);
  // The range clause is exactly 60 characters long: 17 up to the bracket, 19 digits, 4 for " TO ",
  // 19 digits and the closing bracket. The job filter after it is left out of the comparison.
  EXPECT_EQ(searches_.seen[0].Query.substr(0, 60),
            ("collectedAtNano:[" + std::to_string(kFrom) + " TO " + std::to_string(kTo) + "]")
                .substr(0, 60));
  EXPECT_EQ(searches_.seen[0].Sort, "collectedAtNano:desc");
}

TEST_F(LogsSearchTest, RefusalsGiveTheirTexts) {
  // The "try match" lines are looked for in the log, so the level is lowered to debug first.
  h_.v.Logger->SetLevel(logging::Level::kDebug);
  auto unknown = Run({"nothing-here.x"});
  EXPECT_EQ(unknown.status, 255);
  EXPECT_EQ(unknown.err, "ERROR nothing-here not recognized: not found\n");
  EXPECT_NE(unknown.log.find("try match service"), std::string::npos) << unknown.log;
  EXPECT_NE(unknown.log.find("try match container"), std::string::npos) << unknown.log;
  // A target that cannot be resolved is refused before a search is sent.
  EXPECT_TRUE(searches_.seen.empty());

  auto bad = Run({kJob, "-q", "(a"});
  EXPECT_EQ(bad.err, "ERROR fail to parse query: (a: invalid query format\n");
  auto bad_log = Run({kJob, "-l", "Path:x"});
  EXPECT_EQ(bad_log.err, "ERROR fail to parse log query: Path:x: invalid query field: Path\n");
}

TEST_F(LogsSearchTest, PagesFromTheLastHitOn) {
  searches_.model.Generate("pod", 450, kFrom, 1000);
  searches_.model.SetPageLimit(200);
  auto got = Run({kJob, "-f", "2017-03-01", "-t", "2017-03-01T01:00", "-n", "450"});
  ASSERT_EQ(got.status, 0) << got.err;
  ASSERT_EQ(searches_.seen.size(), 3u);
  const int64_t lows[] = {kFrom, kFrom + 199 * 1000 + 1, kFrom + 399 * 1000 + 1};
  // Each search asks only for what is still lacking: 450, then 450 - 200 = 250, then 250 - 200 =
  // 50.
  const int64_t sizes[] = {450, 250, 50};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(
        searches_.seen[i].Query.rfind("collectedAtNano:[" + std::to_string(lows[i]) + " TO ", 0),
        0u)
        << i << ": " << searches_.seen[i].Query;
    EXPECT_EQ(searches_.seen[i].Size, sizes[i]) << i;
  }
  std::string want;
  for (int i = 0; i < 450; ++i) want += "line " + std::to_string(i) + "\n";
  // The total stays 450 although the later searches cover a narrower range with fewer matches.
  EXPECT_EQ(got.out, want + "\nSummary: 450/450\nLogs: use -n <N> to show more\n");
}

TEST_F(LogsSearchTest, TailPrintsTheNewestOldestFirst) {
  searches_.model.Generate("pod", 100, kFrom, 1000);
  auto got = Run(
      {kJob, "-f", "2017-03-01", "-t", "2017-03-01T01:00", "--tail", "-n", "20", "--no-summary"});
  ASSERT_EQ(got.status, 0) << got.err;
  std::string want;
  for (int i = 80; i < 100; ++i) want += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(got.out, want);
}

TEST_F(LogsSearchTest, PrintAllReadsToTheEnd) {
  searches_.model.Generate("pod", 120, kFrom, 1000);
  searches_.model.SetPageLimit(50);
  auto got = Run({kJob, "-f", "2017-03-01", "-t", "2017-03-01T01:00", "-a"});
  ASSERT_EQ(got.status, 0) << got.err;
  // With -a the requested size is 10000 and not the usual 100; the page limit of 50 still decides
  // how much each answer holds.
  EXPECT_EQ(searches_.seen[0].Size, 10000);
  // 120 lines come as pages of 50, 50 and 20, with no further search to find the end.
  EXPECT_EQ(searches_.seen.size(), 3u);
  EXPECT_NE(got.out.find("line 119\n\nSummary: 120/120\n"), std::string::npos);
}

TEST_F(LogsSearchTest, AFailedPagePrintsNothing) {
  searches_.model.Generate("pod", 300, kFrom, 1000);
  searches_.model.SetPageLimit(200);
  // The first page of 200 lines succeeds and the second search fails. Empty output then proves
  // that lines are held back until the paging has finished.
  searches_.fail_at = 1;
  auto got = Run({kJob, "-f", "2017-03-01", "-t", "2017-03-01T01:00", "-n", "300"});
  EXPECT_EQ(got.status, 255);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "ERROR fail to search log: boom\n");
}

TEST_F(LogsSearchTest, EmptyFirstPageAndZeroSize) {
  // This expectation takes precedence over the fixture's default action, so the call bypasses
  // searches_ and is not recorded. A second call would fail the test, which shows that a page
  // without hits ends the run even when the total is 7.
  EXPECT_CALL(*mock_, SearchContainerLogs(_, _))
      .WillOnce(Return(vurnsdk::LogsSearchResult{.Total = 7}));
  auto empty = Run({kJob});
  EXPECT_EQ(empty.out, "\nSummary: 0/7\nLogs: use -n <N> to show more\n");

  ::testing::Mock::VerifyAndClearExpectations(mock_.get());
  // Without the clearing above, the used-up expectation would catch the next call and fail the
  // test. Now calls reach the model again.
  searches_.Wire(*mock_);
  searches_.model.Generate("pod", 80, kFrom, 1000);
  auto zero = Run({kJob, "-f", "2017-03-01", "-t", "2017-03-01T01:00", "-n", "0"});
  ASSERT_EQ(searches_.seen.size(), 1u);
  // Zero is passed on as it is, so the answering side picks the page size, and the command stops
  // after that one page.
  EXPECT_EQ(searches_.seen[0].Size, 0);
  EXPECT_NE(zero.out.find("\nSummary: " + std::to_string(fake::kDefaultLogPageSize) + "/80\n"),
            std::string::npos)
      << zero.out;
}

TEST(LogsTest, ShowsTheGroupOnlyWithALogin) {
  cmdkit::Harness h;
  h.Mock();
  h.fakes.Velk = nullptr;  // no login: the factory refuses
  auto none = h.Run(CmdLogs, "");
  EXPECT_EQ(none.status, 255);

  // A second harness, so the client removed from the first one cannot affect this run.
  cmdkit::Harness in;
  in.Mock();
  in.LoggedIn();
  auto got = in.Run(CmdLogs, "");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.out.find("search"), std::string::npos) << got.out;
  EXPECT_NE(got.out.find("tail"), std::string::npos) << got.out;
}

}  // namespace
}  // namespace vurn
