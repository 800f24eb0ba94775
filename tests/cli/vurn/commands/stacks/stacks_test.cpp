// The `stacks` commands through the kit: a worked example to copy. Each test
// builds a Harness (optionally with what standard input will hold), mocks
// the platform client's calls, runs the command line through the real frame
// and compares what the user sees: standard output, the error line and the
// status.
#include "cli/vurn/commands/stacks/stacks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/kit/cmdkit.h"
#include "errors/errors.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using ::testing::_;
using ::testing::Return;
using vurnsdk::StackInfo;

using cmdkit::PlatformError;

// The rows differ in metadata, deployment and status length to exercise each column. A sort by
// bytes would put Quarry first, so the order also shows that nothing is sorted.
std::vector<StackInfo> ThreeStacks() {
  return {
      {.IsDeployed = true,
       .Metadata = {{"tier=gold", "zone=b"}},
       .Name = "default",
       .Services = {{"kiln"}},
       .Status = "RUNNING"},
      {.IsDeployed = false, .Name = "orchard", .Status = "NOT-RUNNING"},
      {.IsDeployed = true, .Metadata = {{}}, .Name = "Quarry", .Status = "RUNNING"},
  };
}

TEST(CmdStacksTest, Lists) {
  struct Case {
    const char* line;
    // Either the stacks or an error, handed to the mock unchanged, so one table covers success and
    // failure.
    Result<std::vector<StackInfo>> answer;
    int status;
    std::string out;
    std::string err;
  };
  // A column is as wide as its longest cell, with four spaces between columns. DEPLOYED takes 8
  // characters with the header and only 1 without it, where just Y and N remain.
  const Case cases[] = {
      // The platform's order is kept: no sort.
      // Cells are padded to their column, the last one too.
      {"", ThreeStacks(), 0,
       "STACK      METADATA              DEPLOYED    STATUS     \n"
       "default    [tier=gold zone=b]    Y           RUNNING    \n"
       "orchard    []                    N           NOT-RUNNING\n"
       "Quarry     []                    Y           RUNNING    \n",
       ""},
      // Without the header its keys do not widen the columns.
      {"--no-header", ThreeStacks(), 0,
       "default    [tier=gold zone=b]    Y    RUNNING    \n"
       "orchard    []                    N    NOT-RUNNING\n"
       "Quarry     []                    Y    RUNNING    \n",
       ""},
      // A word that is no subcommand is left unread.
      {"unknown-word", std::vector<StackInfo>{ThreeStacks()[1]}, 0,
       "STACK      METADATA    DEPLOYED    STATUS     \n"
       "orchard    []          N           NOT-RUNNING\n",
       ""},
      // No stacks: no header either.
      {"", std::vector<StackInfo>{}, 0, "", ""},
      {"", Fail(PlatformError(500, "db down")), 255, "", "ERROR fail to list stacks: db down\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    cmdkit::Harness h;
    auto mock = h.Mock();
    // Exactly one listing is allowed per row, so a failed one must not be tried again.
    EXPECT_CALL(*mock, ListStacks(_)).WillOnce(Return(c.answer));
    auto got = h.Run(CmdStacks, c.line);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
  }
}

TEST(CmdStacksTest, Parses) {
  // Parses the line into the argument struct without a harness or a client, so only the flags and
  // words are tested here.
  auto args = cmdkit::ParseLine<StacksArgs>(CmdStacks, "--no-header");
  ASSERT_TRUE(args) << ErrText(args.error());
  EXPECT_TRUE(args->NoHeader);
  auto rm = cmdkit::ParseLine<StacksRmArgs>(CmdStacksRm, "-f a b");
  // Must stop the test on failure, because the lines below read the parsed value.
  ASSERT_TRUE(rm) << ErrText(rm.error());
  EXPECT_TRUE(rm->Force);
  EXPECT_EQ(rm->Stacks, (std::vector<std::string>{"a", "b"}));
  // At least one stack name is required, and its absence has to be recognizable as an argument
  // error, not just any error.
  auto none = cmdkit::ParseLine<StacksRmArgs>(CmdStacksRm, "");
  ASSERT_FALSE(none);
  EXPECT_TRUE(FindArgsError(none.error())) << ErrText(none.error());
}

TEST(CmdStacksTest, InspectPrintsTheRecordIndentedByFour) {
  cmdkit::Harness h;
  auto mock = h.Mock();
  // The answer is named default although orchard was asked for, so the output below can only come
  // from the record returned.
  EXPECT_CALL(*mock, GetStack(_, "orchard")).WillOnce(Return(ThreeStacks()[0]));
  auto got = h.Run(CmdStacksInspect, "orchard");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out,
            "{\n    \"isDeployed\": true,\n    \"metadata\": [\n        \"tier=gold\",\n"
            "        \"zone=b\"\n    ],\n    \"name\": \"default\",\n    \"services\": [\n"
            "        \"kiln\"\n    ],\n    \"status\": \"RUNNING\"\n}\n");

  EXPECT_CALL(*mock, GetStack(_, "ghost")).WillOnce(Return(Fail(PlatformError(404, "E20001: no"))));
  got = h.Run(CmdStacksInspect, "ghost");
  // The platform's message, its code included, is passed on unchanged after the command's own
  // prefix.
  EXPECT_EQ(got.err, "ERROR fail to inspect stack: E20001: no\n");
  EXPECT_EQ(got.out, "");
}

// Answers one per line reach the successive prompts; the first wrong one ends
// the command before its stack is deleted, and later stacks are not read.
TEST(CmdStacksTest, RmConfirmsEachStack) {
  struct Case {
    const char* name;
    std::string line, input;
    // Stacks fetched and stacks whose deletion was attempted. They differ when a confirmation
    // fails, because a stack is read before its prompt is shown.
    std::vector<std::string> read, deleted;
    Err delete_error;
    std::string out, err;
  };
  // In the second row Quarry is already deleted when the answer for orchard is wrong, so read
  // holds two names and deleted one. Input that ends early counts as a wrong answer. With -f the
  // stacks are still read, only the prompts are gone.
  const Case cases[] = {
      {"both confirmed",
       "Quarry orchard",
       "Quarry\norchard\n",
       {"Quarry", "orchard"},
       {"Quarry", "orchard"},
       nullptr,
       "type your stack name 'Quarry' for confirmation: "
       "type your stack name 'orchard' for confirmation: ",
       ""},
      {"second answer wrong",
       "Quarry orchard",
       "Quarry\nnope\n",
       {"Quarry", "orchard"},
       {"Quarry"},
       nullptr,
       "type your stack name 'Quarry' for confirmation: "
       "type your stack name 'orchard' for confirmation: ",
       "ERROR fail to delete stack: confirmation not match\n"},
      {"no input at all",
       "Quarry",
       "",
       {"Quarry"},
       {},
       nullptr,
       "type your stack name 'Quarry' for confirmation: ",
       "ERROR fail to delete stack: confirmation not match\n"},
      {"forced asks nothing",
       "-f Quarry orchard",
       "",
       {"Quarry", "orchard"},
       {"Quarry", "orchard"},
       nullptr,
       "",
       ""},
      {"a failed delete stops",
       "-f Quarry orchard",
       "",
       {"Quarry"},
       {"Quarry"},
       PlatformError(500, "busy"),
       "",
       "ERROR fail to delete stack: busy\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The input is handed over at construction, and successive prompts take their lines from it.
    cmdkit::Harness h(c.input);
    auto mock = h.Mock();
    std::vector<std::string> read, deleted;
    ON_CALL(*mock, GetStack(_, _)).WillByDefault([&](auto, const std::string& s) {
      read.push_back(s);
      return Result<StackInfo>(StackInfo{.Name = s});
    });
    ON_CALL(*mock, DeleteStack(_, _)).WillByDefault([&](auto, const std::string& s) {
      // Logged before the answer is given, so a deletion that fails is still listed: the last row
      // expects Quarry here and no attempt on orchard.
      deleted.push_back(s);
      return c.delete_error;
    });
    auto got = h.Run(CmdStacksRm, c.line);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(deleted, c.deleted);
  }
}

TEST(CmdStacksTest, RmOfAStackThatCannotBeReadIsNotFound) {
  cmdkit::Harness h("x\n");
  auto mock = h.Mock();
  // The reason for the failed read is not shown: even a 503 is reported as not found.
  EXPECT_CALL(*mock, GetStack(_, "a/b")).WillOnce(Return(Fail(PlatformError(503, "unavailable"))));
  EXPECT_CALL(*mock, DeleteStack(_, _)).Times(0);
  auto got = h.Run(CmdStacksRm, "a/b");
  EXPECT_EQ(got.err, "ERROR fail to delete stack: not found\n");
  EXPECT_EQ(got.out, "");
  // The input line is still unread, which proves that the command gave up before asking for
  // confirmation.
  EXPECT_EQ(h.term->Rest(), "x\n");
}

TEST(CmdStacksTest, StartAndStop) {
  cmdkit::Harness h;
  auto mock = h.Mock();
  EXPECT_CALL(*mock, StartStack(_, "orchard")).WillOnce(Return(nullptr));
  // Only stopping fails, so the error line is seen to name the action that was asked for.
  EXPECT_CALL(*mock, StopStack(_, "orchard")).WillOnce(Return(PlatformError(500, "busy")));
  auto started = h.Run(CmdStacksStart, "orchard");
  EXPECT_EQ(started.status, 0);
  // Success prints nothing; joining the two outputs checks both at once.
  EXPECT_EQ(started.out + started.err, "");
  auto stopped = h.Run(CmdStacksStop, "orchard");
  EXPECT_EQ(stopped.err, "ERROR fail to stop stack: busy\n");
  // An empty line gives no words, so the parser refuses it. The single StartStack call expected
  // above is already used up, so another would fail the test.
  auto missing = h.Run(CmdStacksStart, "");
  EXPECT_EQ(missing.status, 255);
  EXPECT_NE(missing.err.find("too few arguments"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace vurn
