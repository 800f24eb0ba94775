#include "cli/vurn/kit/cmdkit.h"

#include <gtest/gtest.h>

#include "cli/vurn/cmd.h"

namespace vurn {
namespace {

// A command whose handler asks for one interface, as a placeholder does.
template <auto Handler>
cli::CommandPtr CmdNeeds(Vurn& v) {
  return std::make_shared<cli::Command>(
      cli::Command{.name = "needs", .usage = "asks for an interface", .action = WrapAction(v, Handler)});
}

TEST(CmdKitTest, ServesOnlyTheFakesGiven) {
  struct Case {
    const char* name;
    cmdkit::Builder build;
    void (*give)(cmdkit::Harness&);
    std::string err;
  };
  const Case cases[] = {
      {"platform missing", CmdNeeds<kNeedsPlatform>, [](cmdkit::Harness&) {},
       "ERROR test: no VelkClient given\n"},
      {"platform mocked", CmdNeeds<kNeedsPlatform>, [](cmdkit::Harness& h) { h.Mock(); },
       "ERROR not implemented yet\n"},
      {"app missing", CmdNeeds<kNeedsApp>, [](cmdkit::Harness&) {}, "ERROR test: no AppAPI given\n"},
      {"index missing", CmdNeeds<kNeedsIndex>, [](cmdkit::Harness&) {},
       "ERROR test: no IndexdAPI given\n"},
      {"config missing", CmdNeeds<kNeedsConfig>, [](cmdkit::Harness&) {},
       "ERROR test: no ConfigAPI given\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cmdkit::Harness h;
    c.give(h);
    auto got = h.Run(c.build, "");
    EXPECT_EQ(got.status, 255);
    EXPECT_EQ(got.err, c.err);
  }
}

TEST(CmdKitTest, Words) {
  EXPECT_EQ(cmdkit::Words("  a  bc d "), (std::vector<std::string>{"a", "bc", "d"}));
  EXPECT_TRUE(cmdkit::Words("").empty());
}

}  // namespace
}  // namespace vurn
