#include <gtest/gtest.h>

#include "cli/vurn/commands/apps/apps.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/kit/apps_kit.h"

namespace vurn {
namespace {

using appskit::AppsTest;

TEST_F(AppsTest, GrantListRevoke) {
  struct Step {
    cmdkit::Builder build;
    const char* line;
    int status;
    std::string out;
    std::string err;
  };
  const Step steps[] = {
      {CmdAppsGrant, "kite.amber moss", 0, "grant kite.amber ==> moss success!\n", ""},
      {CmdListGrants, "kite.amber", 0,
       "APPURI        USER\n"
       "kite.amber    moss\n",
       ""},
      // Kept as typed: a bare name is not qualified.
      {CmdListGrants, "amber", 0, "", ""},
      {CmdListGrants, "nosuch", 0, "", ""},
      {CmdAppsRevoke, "kite.amber moss", 0, "revoke kite.amber ==> moss success!\n", ""},
      {CmdAppsRevoke, "kite.amber moss", 255, "",
       "ERROR fail to revoke app access: grant not found\n"},
      {CmdAppsGrant, "amber moss", 255, "",
       "ERROR fail to grant app access: app amber not found\n"},
      {CmdListGrants, "", 0, "", ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.line);
    auto h = Harness(Store());
    auto got = h->Run(s.build, s.line);
    EXPECT_EQ(got.status, s.status);
    EXPECT_EQ(got.out, s.out);
    EXPECT_EQ(got.err, s.err);
  }
}

TEST_F(AppsTest, GrantNeedsBothArgumentsAndSendsEachAsOneSegment) {
  for (cmdkit::Builder build : {CmdAppsGrant, CmdAppsRevoke}) {
    fake_.ClearRequests();
    auto h = Harness(Store());
    auto got = h->Run(build, "kite.amber");
    EXPECT_EQ(got.status, 255);
    EXPECT_NE(got.out.find("APP USERNAME"), std::string::npos) << got.out;  // the help
    EXPECT_EQ(got.err, "ERROR fail to parse args: too few arguments\n");
    EXPECT_TRUE(fake_.Requests().empty());
  }
  auto h = Harness(Store());
  (void)h->Run(CmdAppsGrant, std::vector<std::string>{"kite.a/b", "m?s"});
  EXPECT_EQ(fake_.Requests().back().target, "/v3/apps/kite.a%2Fb/grants/m%3Fs");
}

}  // namespace
}  // namespace vurn
