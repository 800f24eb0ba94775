/*
 * Checks the command that releases a whole port range after a confirmation. The argument is parsed
 * first, then the access point is looked up, then the question is asked, and only an agreeing
 * answer leads to DeleteApPortRange; the call log shows how far each case got. A last run lets the
 * platform refuse the release.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/maps/maps.h"
#include "cli/vurn/kit/aps_kit.h"

namespace vurn {
namespace {

using namespace apskit;
using Calls = std::vector<std::string>;

TEST(CmdMapsReleasePortRangeTest, ChecksAsksAndReleases) {
  struct Case {
    std::string line;
    std::string input;
    Calls calls;
    std::string out;
    std::string error;
  };
  // No newline follows the question, so whatever is printed next continues on the same line.
  const std::string kAsk = "Confirm to stop listening on ports 41:8000-8100? [Y/n]";
  const std::string kKind = "Invalid access point entry format or bad type";
  // An empty line counts as yes, n ends with success, and an unknown word repeats the question.
  // The start must be below the end, so 80-80 is refused. The range is checked before the kind of
  // reference, which is why d42.gw.kit.test:90-80 reports the range. An IP is resolved to ID 41
  // for the call, while the messages keep what was typed.
  const Case cases[] = {
      {"41:8000-8100",
       "y\n",
       {"GetAp 41", "DeleteApPortRange 41 8000 8100"},
       kAsk + "Successfully stopped listening on ports 8000 to 8100 of 41\n",
       ""},
      {"41:8000-8100", "n\n", {"GetAp 41"}, kAsk, ""},
      {"41:8000-8100",
       "",
       {"GetAp 41"},
       kAsk,
       "No answer before the end of input; ports not released: 41:8000-8100"},
      {"41:8000-8100",
       "ok\n",
       {"GetAp 41"},
       kAsk + kAsk,
       "No answer before the end of input; ports not released: 41:8000-8100"},
      // The range is not compared with the access point's ports.
      {"10.77.0.41:1-2",
       "\n",
       {"SearchAp ip 10.77.0.41", "DeleteApPortRange 41 1 2"},
       "Confirm to stop listening on ports 10.77.0.41:1-2? [Y/n]"
       "Successfully stopped listening on ports 1 to 2 of 10.77.0.41\n",
       ""},
      {"41:80", "y\n", {}, "", "Invalid port range specification: 80"},
      {"41:90-80", "y\n", {}, "", "Invalid port range specification: 90-80"},
      {"41:80-80", "y\n", {}, "", "Invalid port range specification: 80-80"},
      {"41", "y\n", {}, "", "Invalid format of AP port range specification: 41"},
      {"41:1:2", "y\n", {}, "", "Invalid format of AP port range specification: 41:1:2"},
      {"d42.gw.kit.test:8000-8100", "y\n", {}, "", kKind},
      {"d42.gw.kit.test:90-80", "y\n", {}, "", "Invalid port range specification: 90-80"},
      {"shop/cart:8000-8100", "y\n", {}, "", kKind},
      {"99:8000-8100",
       "y\n",
       {"GetAp 99"},
       "",
       "Failed to get info of network access point with ID 99: E30001: not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line + " answered '" + c.input + "'");
    cmdkit::Harness h(c.input);
    auto w = ServeWorld(h);
    auto got = h.Run(CmdMapsReleasePortRange, c.line);
    EXPECT_EQ(ErrText(got.error), c.error);
    EXPECT_EQ(got.status, c.error.empty() ? 0 : 255);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(w->calls, c.calls);
  }

  // Set after ServeWorld, so this answer replaces the world's own for the release call.
  cmdkit::Harness h("y\n");
  auto w = ServeWorld(h);
  ON_CALL(*w->mock, DeleteApPortRange(_, _, _, _))
      .WillByDefault(Return(cmdkit::PlatformError(404, "E30001: no range")));
  EXPECT_EQ(ErrText(h.Run(CmdMapsReleasePortRange, "41:1-2").error),
            "Failed to release port range of access point: E30001: no range");
}

}  // namespace
}  // namespace vurn
