/*
 * Checks that the provider listing prints one column in the order the platform returns it, refuses
 * arguments with the help text, and wraps a platform error in its own message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/maps/maps.h"
#include "cli/vurn/kit/aps_kit.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using namespace apskit;

TEST(CmdMapsIPProvidersTest, ProvidersInTheOrderReceived) {
  struct Case {
    std::string line;
    std::string out;
    std::string error;
  };
  // The names are deliberately not in alphabetical order, so a sort would fail the test. The
  // column is eight wide, hence two spaces after aurora.
  const Case cases[] = {
      {"", "PROVIDER\nborealis\naurora  \n", ""},
      {"--no-header", "borealis\naurora  \n", ""},
      {"x", "", "too many arguments"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    cmdkit::Harness h;
    auto mock = h.Mock();
    ON_CALL(*mock, ListProviders(_))
        .WillByDefault(Return(std::vector<std::string>{"borealis", "aurora"}));
    auto got = h.Run(CmdMapsIPProviders, c.line);
    EXPECT_EQ(ErrText(got.error), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(got.out, c.out);
    } else {
      EXPECT_NE(got.out.find("ip-providers"), std::string::npos) << got.out;  // the help
    }
  }

  cmdkit::Harness h;
  auto mock = h.Mock();
  // The error text is appended to the command's own prefix.
  ON_CALL(*mock, ListProviders(_)).WillByDefault(Return(Fail(MakeError("E5: down"))));
  EXPECT_EQ(ErrText(h.Run(CmdMapsIPProviders, "").error), "Failed to list providers: E5: down");
}

}  // namespace
}  // namespace vurn
