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

// Bind and unbind share every step but the call and the texts.
TEST(CmdMapsBindDomainTest, BindAndUnbind) {
  struct Case {
    std::string line;
    Calls lookups;  // after the suffix read
    std::string error;
  };
  const Case cases[] = {
      {"d42.gw.kit.test shop.example.org", {"SearchAp domain d42"}, ""},
      {"42 x%d.Example", {"GetAp 42"}, ""},
      // Contains, so a reference holding the suffix in its middle is cut too.
      {"d42.gw.kit.test.example x.example", {"SearchAp domain d42"}, ""},
      {"shop.example.org y.example", {"SearchAp domain shop.example.org"}, ""},
      {"10.88.0.1 x.example", {}, "Invalid network access point entry 10.88.0.1"},
      {"shop/cart x.example", {}, "Invalid network access point entry shop/cart"},
      {"99 x.example",
       {"GetAp 99"},
       "Failed to get info of network access point with ID 99: E30001: not found"},
      {"nope.example x.example",
       {"SearchAp domain nope.example"},
       "Failed to get info of network access point with domain nope.example: E30001: not found"},
  };
  struct Command {
    cmdkit::Builder build;
    std::string call, line;  // the call's name, the output line as a format of domain and AP
  };
  const Command commands[] = {
      {CmdMapsBindDomain, "PublishUserDomain", "Add user domain D to AP successfully.\n"},
      {CmdMapsUnbindDomain, "UnpublishUserDomain", "Remove user domain D from AP successfully.\n"},
  };
  for (const auto& cmd : commands) {
    for (const auto& c : cases) {
      SCOPED_TRACE(cmd.call + " " + c.line);
      auto words = cmdkit::Words(c.line);
      cmdkit::Harness h;
      auto w = ServeWorld(h);
      auto got = h.Run(cmd.build, words);
      EXPECT_EQ(ErrText(got.error), c.error);
      Calls want{"GetRegion r1"};
      want.insert(want.end(), c.lookups.begin(), c.lookups.end());
      std::string out;
      if (c.error.empty()) {
        want.push_back(cmd.call + " 42 {\"userDomain\":\"" + words[1] + "\"}");
        out = cmd.line;
        out.replace(out.find(" D "), 3, " " + words[1] + " ");
        out.replace(out.find(" AP "), 4, " " + words[0] + " ");
      }
      EXPECT_EQ(w->calls, want);
      EXPECT_EQ(got.out, out);
    }

    cmdkit::Harness h;
    auto w = ServeWorld(h);
    auto one = h.Run(cmd.build, "42");
    EXPECT_EQ(ErrText(one.error), "fail to parse args: too few arguments");
    EXPECT_NE(one.out.find("CUSTOM DOMAIN"), std::string::npos) << one.out;  // the help
  }

  cmdkit::Harness h;
  auto w = ServeWorld(h);
  ON_CALL(*w->mock, PublishUserDomain(_, _, _)).WillByDefault(Return(MakeError("E1: taken")));
  ON_CALL(*w->mock, UnpublishUserDomain(_, _, _)).WillByDefault(Return(MakeError("E1: unknown")));
  EXPECT_EQ(ErrText(h.Run(CmdMapsBindDomain, "42 a.example").error),
            "Failed to bind user domain: E1: taken");
  EXPECT_EQ(ErrText(h.Run(CmdMapsUnbindDomain, "42 a.example").error),
            "Failed to remove user domain: E1: unknown");
}

// The clients are asked for in the handlers' order: unbind asks the account
// side first, so without any client the two fail at different factories.
TEST(CmdMapsBindDomainTest, UnbindAsksTheAccountClientsFirst) {
  cmdkit::Harness h;
  EXPECT_EQ(ErrText(h.Run(CmdMapsBindDomain, "42 a.example").error), "test: no VelkClient given");
  EXPECT_EQ(ErrText(h.Run(CmdMapsUnbindDomain, "42 a.example").error), "test: no RootAppAPI given");
}

}  // namespace
}  // namespace vurn
