/*
 * Checks the CmdJobs listing against a mocked client: the exact table, the empty list, a failed
 * call and a refused argument. TwoJobs supplies one manual job that has run and one cron job that
 * has not, which between them cover the blank and zero-time cells. A separate test changes the
 * local zone to show that it does not affect the times.
 */
#include "cli/vurn/commands/jobs/jobs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/kit/cmdkit.h"
#include "vurnsdk/mock_velk_client.h"
#include "zone/scoped_zone.h"

namespace vurn {
namespace {

using ::testing::_;
using ::testing::Return;
using vurnsdk::JobInfo;

using cmdkit::PlatformError;

std::vector<JobInfo> TwoJobs() {
  return {
      {.Name = "rollup",
       .RunAt = "0 3 * * *",
       .Mode = "manual",
       .LastRun = *json::Time::Parse("2026-03-04T05:06:07.5-03:00"),
       .LastStatus = "SUCCEEDED"},
      {.Name = "purge", .RunAt = "*/5 * * * *", .Mode = "cron"},
  };
}

TEST(CmdJobsTest, Lists) {
  struct Case {
    const char* line;
    // Holds either a job list or a failure, so one table drives both outcomes through the same
    // mock call.
    Result<std::vector<JobInfo>> answer;
    int status;
    std::string out, err;
  };
  // An empty list prints nothing, not even the header. With --no-header and only "purge", the
  // LAST_STATUS column is 0 wide, so its separators on both sides add up to the eight blanks after
  // the name.
  const Case cases[] = {
      // run_at is blank for a manual job only; a job that never ran shows the
      // zero time.
      {"", TwoJobs(), 0,
       "JOB       LAST_STATUS    LAST_RUN                             MODE      RUN_AT     \n"
       "rollup    SUCCEEDED      2026-03-04 05:06:07.5 -0300 -0300    manual               \n"
       "purge                    0001-01-01 00:00:00 +0000 UTC        cron      */5 * * * *\n",
       ""},
      {"--no-header", std::vector<JobInfo>{TwoJobs()[1]}, 0,
       "purge        0001-01-01 00:00:00 +0000 UTC    cron    */5 * * * *\n", ""},
      {"", std::vector<JobInfo>{}, 0, "", ""},
      {"", Fail(PlatformError(500, "db down")), 255, "", "ERROR fail to list jobs: db down\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    cmdkit::Harness h;
    auto mock = h.Mock();
    EXPECT_CALL(*mock, ListJobs(_)).WillOnce(Return(c.answer));
    auto got = h.Run(CmdJobs, c.line);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
  }
}

// The time cells keep the record's own offset under any zone.
TEST(CmdJobsTest, TimeCellsIgnoreTheLocalZone) {
  zone::ScopedZone zone("Asia/Tokyo");
  cmdkit::Harness h;
  auto mock = h.Mock();
  EXPECT_CALL(*mock, ListJobs(_)).WillOnce(Return(TwoJobs()));
  auto got = h.Run(CmdJobs, "--no-header");
  // If converted to Tokyo time, 05:06:07.5 at -03:00 would read 17:06:07.5 +0900 instead.
  EXPECT_NE(got.out.find("2026-03-04 05:06:07.5 -0300 -0300"), std::string::npos) << got.out;
  EXPECT_NE(got.out.find("0001-01-01 00:00:00 +0000 UTC"), std::string::npos) << got.out;
}

TEST(CmdJobsTest, TakesNoArgumentsAndIsHidden) {
  cmdkit::Harness h;
  auto mock = h.Mock();
  // The extra argument has to be refused before the client is asked for anything.
  EXPECT_CALL(*mock, ListJobs(_)).Times(0);
  auto got = h.Run(CmdJobs, "x");
  EXPECT_EQ(got.status, 255);
  EXPECT_NE(got.out.find("USAGE:"), std::string::npos) << got.out;
  EXPECT_EQ(got.err, "ERROR too many arguments\n");
  EXPECT_TRUE(CmdJobs(h.v)->hidden);
}

}  // namespace
}  // namespace vurn
