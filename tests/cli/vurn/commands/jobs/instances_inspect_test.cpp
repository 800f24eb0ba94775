/*
 * Checks that inspecting one job instance prints two tables, the instance and then its tasks, with
 * a blank line between them. Instance() builds the record the mocked client returns, and the
 * expected rows are spelled out to the last blank, so column widths and the order of tasks are
 * both fixed by the comparison. The failure cases cover an unknown instance and a missing
 * argument.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/jobs/jobs.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/kit/cmdkit.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using ::testing::_;
using ::testing::Return;
using vurnsdk::JobInstance;
using vurnsdk::JobTask;

using cmdkit::PlatformError;

// Dereferences the parse result without a check, so the text must be a valid timestamp.
json::Time At(const char* text) { return *json::Time::Parse(text); }

// The tasks are out of order on purpose for the sort: t3 starts at 14:20, t1 at 14:05 and t2 at
// 14:12, so they must print as t1, t2, t3. CreatedAt has a +01:00 offset, which the output must
// keep, and the times left unset must print as the zero time.
JobInstance Instance() {
  return {.InstanceID = "i-a",
          .Status = "RUNNING",
          .Tasks = {{.ID = "t3",
                     .Name = "load",
                     .Status = "RUNNING",
                     .StartedAt = At("2026-03-04T14:20:00Z")},
                    {.ID = "t1",
                     .Name = "fetch",
                     .Status = "DONE",
                     .StartedAt = At("2026-03-04T14:05:00Z"),
                     .FinishedAt = At("2026-03-04T14:06:30.25Z")},
                    {.ID = "t2",
                     .Name = "clean",
                     .Status = "DONE",
                     .StartedAt = At("2026-03-04T14:12:00Z")}},
          .CreatedAt = At("2026-03-04T14:00:00+01:00"),
          .StartedAt = At("2026-03-04T14:05:00Z")};
}

TEST(CmdJobsInstancesInspectTest, PrintsTheInstanceThenItsTasksByStart) {
  const std::string instance_row =
      "i-a         RUNNING    2026-03-04 14:00:00 +0100 +0100    2026-03-04 14:05:00 +0000 UTC    "
      "0001-01-01 00:00:00 +0000 UTC\n";
  // The last column is padded as well: t1's finish time with its fraction takes 32 characters, so
  // the 29 of the zero time get three trailing blanks.
  const std::string task_rows =
      "t1      fetch    DONE       0001-01-01 00:00:00 +0000 UTC    2026-03-04 14:05:00 +0000 UTC  "
      "  "
      "2026-03-04 14:06:30.25 +0000 UTC\n"
      "t2      clean    DONE       0001-01-01 00:00:00 +0000 UTC    2026-03-04 14:12:00 +0000 UTC  "
      "  "
      "0001-01-01 00:00:00 +0000 UTC   \n"
      "t3      load     RUNNING    0001-01-01 00:00:00 +0000 UTC    2026-03-04 14:20:00 +0000 UTC  "
      "  "
      "0001-01-01 00:00:00 +0000 UTC   \n";
  cmdkit::Harness h;
  auto mock = h.Mock();
  // One call for each of the two Run calls below, with and without headers.
  EXPECT_CALL(*mock, GetJobInstance(_, "rollup", "i-a"))
      .Times(2)
      .WillRepeatedly(Return(Instance()));
  auto got = h.Run(CmdJobsInstacesInspect, "rollup i-a");
  EXPECT_EQ(got.status, 0) << got.err;
  // Each table sizes its columns on its own: CREATED is 31 wide above, for the +0100 offset
  // written twice, and 29 wide in the task table.
  EXPECT_EQ(got.out,
            "INSTANCE    STATUS     CREATED                            STARTED                     "
            "     FINISHED                     \n" +
                instance_row + "\n" +
                "TASK    NAME     STATUS     CREATED                          STARTED          "
                "                FINISHED                        \n" +
                task_rows);

  // Without headers the columns are as wide as their cells alone.
  got = h.Run(CmdJobsInstacesInspect, "--no-header rollup i-a");
  // With no header to fit, the first column shrinks from the 8 of "INSTANCE" to the 3 of "i-a",
  // and in the task table from 4 to 2. The blank line between the tables stays.
  EXPECT_EQ(
      got.out,
      "i-a    RUNNING    2026-03-04 14:00:00 +0100 +0100    2026-03-04 14:05:00 +0000 UTC    "
      "0001-01-01 00:00:00 +0000 UTC\n\n"
      "t1    fetch    DONE       0001-01-01 00:00:00 +0000 UTC    2026-03-04 14:05:00 +0000 UTC    "
      "2026-03-04 14:06:30.25 +0000 UTC\n"
      "t2    clean    DONE       0001-01-01 00:00:00 +0000 UTC    2026-03-04 14:12:00 +0000 UTC    "
      "0001-01-01 00:00:00 +0000 UTC   \n"
      "t3    load     RUNNING    0001-01-01 00:00:00 +0000 UTC    2026-03-04 14:20:00 +0000 UTC    "
      "0001-01-01 00:00:00 +0000 UTC   \n");
}

TEST(CmdJobsInstancesInspectTest, Fails) {
  struct Case {
    const char* line;
    std::string out_part, err;
  };
  const Case cases[] = {
      {"rollup ghost", "", "ERROR fail to get job instance: no such instance\n"},
      {"rollup", "USAGE:", "ERROR fail to parse args: too few arguments\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    cmdkit::Harness h;
    auto mock = h.Mock();
    // Answers for "ghost" alone. The case with a single argument is turned down while parsing, so
    // it does not depend on this answer.
    ON_CALL(*mock, GetJobInstance(_, "rollup", "ghost"))
        .WillByDefault(Return(Fail(PlatformError(404, "no such instance"))));
    auto got = h.Run(CmdJobsInstacesInspect, c.line);
    EXPECT_EQ(got.status, 255);
    EXPECT_EQ(got.err, c.err);
    // Searching for an empty string would succeed on any output, so an empty out_part is checked
    // as "nothing was printed" instead.
    if (c.out_part.empty()) {
      EXPECT_EQ(got.out, "");
    } else {
      EXPECT_NE(got.out.find(c.out_part), std::string::npos) << got.out;
    }
  }
}

}  // namespace
}  // namespace vurn
