#include "cli/vurn/commands/version/version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/env/env.h"
#include "cli/vurn/kit/cmdkit.h"

namespace vurn {
namespace {

// Spelt out from the build's parts, so a change of the layout shows here.
std::string VersionLine() {
  return "vurn version " + VersionName + " (Build: " + BuildNumber + ", Commit: " + GitCommitHash +
         ", Build Time: " + BuildTime + ")\n";
}

const char kUsage[] =
    "Incorrect Usage.\n\n\nUSAGE:\n    vurn version [OPTIONS]\n\nDESCRIPTION:\n"
    "    show version info\n\nOPTIONS:\n    -h, --help  show help text\n\n";

TEST(CmdVersionTest, Runs) {
  struct Case {
    const char* line;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"", 0, VersionLine(), ""},
      // The record takes no positional argument, and the command checks none.
      {"extra words", 0, VersionLine(), ""},
      {"--bogus", 255, kUsage, "ERROR flag provided but not defined: -bogus\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    cmdkit::Harness h;
    auto got = h.Run(CmdVersion, c.line);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
  }
}

// Reads no input and asks for no interface, so a run leaves the script whole.
TEST(CmdVersionTest, NeedsNoFakes) {
  cmdkit::Harness h("typed ahead\n");
  auto got = h.Run(CmdVersion, "");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(h.term->Rest(), "typed ahead\n");
}

TEST(CmdVersionTest, Parses) {
  EXPECT_TRUE(cmdkit::ParseLine<VersionArgs>(CmdVersion, "").has_value());
  auto bad = cmdkit::ParseLine<VersionArgs>(CmdVersion, "--bogus");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error()->Text().find("bogus"), std::string::npos) << bad.error()->Text();
}

}  // namespace
}  // namespace vurn
