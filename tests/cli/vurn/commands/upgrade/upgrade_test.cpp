/*
 * Checks the upgrade command in two stages: its flags are first parsed alone into UpgradeArgs,
 * then the whole command runs in a Harness whose release index cannot be used. The second stage
 * compares the exit status and both output streams exactly, so any change in the wording of those
 * errors fails here.
 */
#include "cli/vurn/commands/upgrade/upgrade.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/kit/cmdkit.h"

namespace vurn {
namespace {

TEST(CmdUpgradeTest, Parses) {
  struct Case {
    const char* line;
    UpgradeArgs want;
  };
  const Case cases[] = {
      {"", {}},
      {"--release-track nightly --target-version 1.2", {"nightly", "1.2", false, false}},
      {"-k -f", {"", "", true, true}},
      {"--keep --force", {"", "", true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto got = cmdkit::ParseLine<UpgradeArgs>(CmdUpgrade, c.line);
    // This has to be an ASSERT, because the lines below dereference got, which holds no arguments
    // when the parse failed.
    ASSERT_TRUE(got.has_value()) << got.error()->Text();
    EXPECT_EQ(got->ReleaseTrack, c.want.ReleaseTrack);
    EXPECT_EQ(got->TargetVersion, c.want.TargetVersion);
    EXPECT_EQ(got->Keep, c.want.Keep);
    EXPECT_EQ(got->ForceUpdate, c.want.ForceUpdate);
  }
}

// Both fail before anything is sent: the tests' tree has no network.
TEST(CmdUpgradeTest, NeedsAnHttpsIndex) {
  struct Case {
    const char* index;
    const char* err;
  };
  const Case cases[] = {
      {"", "ERROR fail to upgrade vurn: no release index is configured in this build\n"},
      {"http://127.0.0.1:9/vurn/versions.json",
       "ERROR fail to upgrade vurn: \"http://127.0.0.1:9/vurn/versions.json\" is not an https "
       "address\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    cmdkit::Harness h;
    // The index is set before Run; the second case's error quotes it back.
    h.v.repo_config_url = c.index;
    auto got = h.Run(CmdUpgrade, "--force");
    EXPECT_EQ(got.status, 255);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, c.err);
  }
}

}  // namespace
}  // namespace vurn
