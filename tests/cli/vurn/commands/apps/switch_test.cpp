/*
 * Drives the app-switch command through the fixture's harness and checks the exit status, both
 * output streams and the app left current in the store. One test varies the account, the argument
 * line and the typed choice, giving each case its own store and harness. The other makes one GET
 * path fail at a time and expects the error text of the step that asked for it.
 */
#include <gtest/gtest.h>

#include "cli/vurn/commands/apps/apps.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/kit/apps_kit.h"

namespace vurn {
namespace {

using appskit::AppsTest;

TEST_F(AppsTest, SwitchByNameOrChoice) {
  struct Case {
    const char* account;
    const char* line;
    const char* input;
    int status;
    std::string out;
    std::string err;
    std::string current;
  };
  // A name without a dot is completed with the account: `amber` becomes `kite.amber`, and `nosuch`
  // is reported as `kite.nosuch`. `reed.tool` already has a dot and is used whole.
  const Case cases[] = {
      {"kite", "amber", "", 0, "switched to `kite.amber`\n", "", "kite.amber"},
      {"kite", "reed.tool", "", 0, "switched to `reed.tool`\n", "", "reed.tool"},
      {"kite", "nosuch", "", 255, "", "ERROR fail to switch app to 'kite.nosuch': not found\n",
       "kite.blue"},
      // The stored own apps only, whatever their run mode.
      {"kite", "", "0\n", 0,
       "     APPURI         REGION\n"
       "0    kite.amber     r2    \n"
       "1    * kite.blue    r1    \n"
       "[0-1]: switched to 'kite.amber'\n",
       "", "kite.amber"},
      {"kite", "-a", "3\n", 0,
       "     APPURI         REGION\n"
       "0    kite.amber     r2    \n"
       "1    * kite.blue    r1    \n"
       "2    reed.mx        r1    \n"
       "3    reed.tool      r2    \n"
       "[0-3]: switched to 'reed.tool'\n",
       "", "reed.tool"},
      {"fern", "", "0\n", 255, "", "ERROR fail to choose app: nothing to choose from\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.account) + " " + c.line);
    // kite starts on `kite.blue`, so the failed switch has a known app that it must leave in
    // place.
    auto store = Store(c.account, std::string(c.account) == "kite" ? "kite.blue" : "");
    auto h = Harness(store, c.input);
    if (std::string(c.account) == "fern") h->fakes.RootApp = Client("FAK", "F.SK");
    auto got = h->Run(CmdAppsSwitch, c.line);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(store->GetCurrentApp(), c.current);
  }
}

TEST_F(AppsTest, SwitchFailures) {
  struct Case {
    const char* path;
    std::string err;
  };
  const Case cases[] = {
      {"/v3/apps", "ERROR fail to get apps: down\n"},
      {"/v3/managed", "ERROR fail to get managed apps: down\n"},
      {"/v3/granted", "ERROR fail to list granted apps: down\n"},
      {"/v3/regions", "ERROR fail to switch app: fail to get apps: down\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The model belongs to the fixture while the harness is new for each case, so a fault its own
    // case left unspent could surface in a later one.
    fake_.model().AddFault({.method = "GET", .path = c.path, .nth = 1, .error = "down"});
    auto h = Harness(Store());
    auto got = h->Run(CmdAppsSwitch, "amber");
    EXPECT_EQ(got.status, 255);
    EXPECT_EQ(got.err, c.err);
  }
}

}  // namespace
}  // namespace vurn
