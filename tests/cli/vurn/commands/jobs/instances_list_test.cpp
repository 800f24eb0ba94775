/*
 * Checks how CmdJobsInstancesList turns a job record into a table: it fetches the job, looks up
 * the first n instance ids in record order, sorts the results newest first and adds a footer. The
 * fixture's mocked client serves four instances and notes each id asked for. Those lookups can run
 * on other threads and outlive a failed command, so the notes are guarded by a mutex and TearDown
 * waits for the client to be let go. Row and kHeader build the expected text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

using cmdkit::PlatformError;

// The job "rollup" lists i-a, i-b, i-c, i-d, created in the order a, c, b, d.
class CmdJobsInstancesListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mock_ = h_.Mock();
    // Taken before any command runs, so it counts only the lasting owners; TearDown needs this
    // number to tell when the lookups have dropped theirs.
    held_ = mock_.use_count();
    ON_CALL(*mock_, GetJob(_, "rollup"))
        .WillByDefault(Return(
            vurnsdk::JobInfo{.Name = "rollup", .JobInstances = {"i-a", "i-b", "i-c", "i-d"}}));
    ON_CALL(*mock_, GetJobInstance(_, "rollup", _))
        .WillByDefault(
            [this](auto, const std::string&, const std::string& id) -> Result<JobInstance> {
              {
                // Held just for the append, so lookups on several threads do not wait for each
                // other while their answers are built.
                std::lock_guard lock(mu_);
                fetched_.push_back(id);
              }
              static const std::map<std::string, const char*> created = {
                  {"i-a", "2026-03-04T10:00:00Z"},
                  {"i-b", "2026-03-04T12:00:00Z"},
                  {"i-c", "2026-03-04T11:00:00Z"},
                  {"i-d", "2026-03-04T13:00:00Z"}};
              // Checked after the id is recorded, so a failing lookup still counts as fetched.
              if (id == failing_) return Fail(PlatformError(500, "instance store down"));
              // at() throws for an id missing from the table above, so a new instance id needs a
              // creation time there too.
              return JobInstance{.InstanceID = id,
                                 .Status = "SUCCEEDED",
                                 .CreatedAt = *json::Time::Parse(created.at(id))};
            });
  }
  // Lookups abandoned after a failure still hold the client.
  void TearDown() override { cmdkit::AwaitLetGo(mock_, held_); }
  // Returns a sorted copy because the order in which concurrent lookups arrive is not fixed; tests
  // can compare which ids were fetched, not when.
  std::vector<std::string> Fetched() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out = fetched_;
    std::sort(out.begin(), out.end());
    return out;
  }

  cmdkit::Harness h_;
  std::shared_ptr<::testing::NiceMock<vurnsdk::MockVelkClient>> mock_;
  long held_ = 0;
  // Guards fetched_. Both are destroyed before mock_ and h_, as members go in reverse order, so a
  // lookup still running at that point would write to dead objects; hence the wait in TearDown.
  std::mutex mu_;
  std::vector<std::string> fetched_;
  // The id whose lookup fails. Lookups read it without the lock, so set it before Run and leave it
  // alone while any may still be running.
  std::string failing_;
};

// `pad` widens the id to its column: the header's when there is one.
std::string Row(const char* id, const char* hour, const char* pad = "     ") {
  // The default pad of five blanks brings "i-a" to the 8 characters of "INSTANCE"; pass "" when
  // the header is off. Only CREATED varies, as the mock leaves the start and finish times unset.
  return std::string(id) + pad + "    SUCCEEDED    2026-03-04 " + hour +
         ":00:00 +0000 UTC    0001-01-01 00:00:00 +0000 UTC    0001-01-01 00:00:00 +0000 UTC\n";
}
const char kHeader[] =
    "INSTANCE    STATUS       CREATED                          STARTED                    "
    "      FINISHED                     \n";

TEST_F(CmdJobsInstancesListTest, FetchesTheFirstNInRecordOrder) {
  struct Case {
    const char* line;
    std::vector<std::string> fetched;
    std::string out;
  };
  // The footer repeats the requested n, not the number of rows: with no -n it says "head 10 of
  // total 4" for four rows. It ends without a newline. With n at 0 or below the header is left out
  // as well.
  const Case cases[] = {
      // The first three by the record, whatever their age; newest first.
      {"rollup -n 3",
       {"i-a", "i-b", "i-c"},
       kHeader + Row("i-b", "12") + Row("i-c", "11") + Row("i-a", "10") +
           "\nJob instances: head 3 of total 4."},
      {"rollup",
       {"i-a", "i-b", "i-c", "i-d"},
       kHeader + Row("i-d", "13") + Row("i-b", "12") + Row("i-c", "11") + Row("i-a", "10") +
           "\nJob instances: head 10 of total 4."},
      {"--no-header -n 1 rollup",
       {"i-a"},
       Row("i-a", "10", "") + "\nJob instances: head 1 of total 4."},
      // Nothing fetched, the footer alone with n as given.
      {"rollup -n 0", {}, "\nJob instances: head 0 of total 4."},
      {"rollup -n -4", {}, "\nJob instances: head -4 of total 4."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fetched_.clear();
    auto got = h_.Run(CmdJobsInstancesList, c.line);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(Fetched(), c.fetched);
  }
}

TEST_F(CmdJobsInstancesListTest, FailuresPrintNothing) {
  // The job lookup itself fails here, so the error speaks of the job; further down a single
  // instance lookup fails and the error speaks of the list.
  ON_CALL(*mock_, GetJob(_, "ghost"))
      .WillByDefault(Return(Fail(PlatformError(404, "no such job"))));
  auto got = h_.Run(CmdJobsInstancesList, "ghost");
  EXPECT_EQ(got.status, 255);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "ERROR fail to get job: no such job\n");

  // One failed lookup out of four discards the whole table, even though the other three have
  // answers.
  failing_ = "i-c";
  got = h_.Run(CmdJobsInstancesList, "rollup");
  EXPECT_EQ(got.status, 255);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "ERROR fail to list job instances: instance store down\n");

  got = h_.Run(CmdJobsInstancesList, "");
  EXPECT_EQ(got.status, 255);
  EXPECT_NE(got.out.find("USAGE:"), std::string::npos) << got.out;
  EXPECT_EQ(got.err, "ERROR fail to parse args: too few arguments\n");
}

// The job's own name from its record is what the lookups use.
TEST_F(CmdJobsInstancesListTest, LooksUpByTheRecordsName) {
  // The fixture answers GetJobInstance for "rollup" only, so the expected row can appear only if
  // the lookup uses the record's spelling and not the "Rollup" that was typed.
  EXPECT_CALL(*mock_, GetJob(_, "Rollup"))
      .WillOnce(Return(vurnsdk::JobInfo{.Name = "rollup", .JobInstances = {"i-d"}}));
  auto got = h_.Run(CmdJobsInstancesList, "Rollup --no-header");
  EXPECT_EQ(got.out, Row("i-d", "13", "") + "\nJob instances: head 10 of total 1.");
}

// On a narrow terminal the cells are cut unless --no-truncate is given.
TEST_F(CmdJobsInstancesListTest, NoTruncateKeepsCellsWhole) {
  // A full row without header takes 115 characters, far more than the 40 columns set here, so it
  // has to be cut.
  for (auto s : {term::Stream::kInput, term::Stream::kOutput}) {
    h_.term->SetTerminal(s, true);
    h_.term->SetSize(s, term::WindowSize{.rows = 24, .cols = 40});
  }
  auto cut = h_.Run(CmdJobsInstancesList, "rollup -n 1 --no-header");
  EXPECT_NE(cut.out.find(".."), std::string::npos) << cut.out;
  // Also fails when there is no newline at all, since npos is larger than 40.
  EXPECT_LT(cut.out.find('\n'), 40u) << cut.out;
  auto whole = h_.Run(CmdJobsInstancesList, "rollup -n 1 --no-header --no-truncate");
  EXPECT_EQ(whole.out, Row("i-a", "10", "") + "\nJob instances: head 1 of total 4.");
}

}  // namespace
}  // namespace vurn
