/*
 * Tests CmdServicesDeploy, which sends exactly one of three operations, partial, complete or
 * rollback, for a service. A mocked DeployService writes the request down as "stack/service
 * operation", and each row compares it with the output, the error text and the exit status.
 * Mistakes in the choice of options send nothing and print the command's help.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/services/services.h"
#include "cli/vurn/kit/cmdkit.h"
#include "json/record.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using ::testing::_;

TEST(CmdServicesDeployTest, OneOperation) {
  struct Case {
    std::vector<std::string> words;
    std::string sent;  // the operation, empty: nothing sent
    std::string out;
    std::string err;  // empty: success
    bool help = false;
  };
  const std::string kOnlyOne =
      "ERROR Only one of `--partial`, `--complete`, `--rollback` can be provided at once.\n";
  // What counts is that an option is present, not its value: --complete=false still completes, and
  // --rollback=false still clashes with --complete. The partial count follows C-style prefixes, so
  // 012 is octal 10 (8 + 2) and 0x1f is 31 (16 + 15); text that is no number is sent as 0. A name
  // without a stack leaves the part before the slash empty.
  const Case cases[] = {
      {{"--rollback", "orchard/pear"}, "orchard/pear ROLLBACK", "update rollbacked\n"},
      {{"--complete=false", "orchard/pear"}, "orchard/pear COMPLETE", "update completed\n"},
      {{"--partial", "012", "pear"},
       "/pear PARTIAL 10",
       "10 instances updated to target version\n"},
      {{"--partial", "0x1f", "pear"},
       "/pear PARTIAL 31",
       "31 instances updated to target version\n"},
      {{"--partial", "two", "pear"}, "/pear PARTIAL 0", "0 instances updated to target version\n"},
      {{"--partial", "2", "--complete", "pear"}, "", "", kOnlyOne, true},
      {{"--complete", "--rollback=false", "pear"}, "", "", kOnlyOne, true},
      {{"--partial", "1", "--complete", "--rollback", "pear"}, "", "", kOnlyOne, true},
      {{"pear"}, "", "", "ERROR too few arguments\n", true},
      {{"a/b/c", "--complete"},
       "",
       "",
       "ERROR fail to deploy service: a/b/c cannot be recognized: bad arguments\n"},
      {{"--complete", "orchard/ghost"},
       "orchard/ghost COMPLETE",
       "",
       "ERROR fail to deploy service: no such service\n"},
  };
  // Every refusal shows the command's own help, the one `-h` prints.
  const std::string help =
      cmdkit::Harness().Run(CmdServicesDeploy, std::vector<std::string>{"-h"}).out;
  // If -h printed nothing, the comparisons with help below would pass on empty output, so the test
  // stops here instead.
  ASSERT_NE(help.find("SERVICE"), std::string::npos) << help;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front() + " " + c.words.back());
    cmdkit::Harness h;
    auto mock = h.Mock();
    std::string sent;
    ON_CALL(*mock, DeployService(_, _, _, _))
        .WillByDefault([&](auto, const std::string& stack, const std::string& service,
                           const vurnsdk::DeployServiceArgs& a) -> Err {
          // Recorded before the ghost check, so the failing row still shows that the request was
          // made.
          sent = stack + "/" + service + " " + a.Operation;
          if (service == "ghost") return cmdkit::PlatformError(404, "no such service");
          return nullptr;
        });
    auto got = h.Run(CmdServicesDeploy, c.words);
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.err.empty() ? 0 : 255);
    // In these rows the output is the full help text, and the row's own out is not compared.
    if (c.help) {
      EXPECT_EQ(got.out, help);
    } else {
      EXPECT_EQ(got.out, c.out);
    }
  }
}

}  // namespace
}  // namespace vurn
