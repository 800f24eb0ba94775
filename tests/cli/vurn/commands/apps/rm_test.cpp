#include <gtest/gtest.h>

#include "cli/vurn/commands/apps/apps.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/kit/apps_kit.h"

namespace vurn {
namespace {

using appskit::AppsTest;

bool Deleted(const std::vector<std::string>& targets, const std::string& uri) {
  return std::count(targets.begin(), targets.end(), "DELETE /v3/apps/" + uri) == 1;
}

TEST_F(AppsTest, RmAsksForTheFullNameEachTime) {
  struct Case {
    const char* line;
    const char* input;
    int status;
    std::string out;
    std::string err;
    bool deleted;
  };
  const Case cases[] = {
      {"amber", "amber\n", 255, "type your app name 'kite.amber' for confirmation: ",
       "ERROR fail to delete app: confirmation not match\n", false},
      // An answer that cannot be read never matches.
      {"amber", "", 255, "type your app name 'kite.amber' for confirmation: ",
       "ERROR fail to delete app: confirmation not match\n", false},
      {"amber", "kite.amber\n", 0, "type your app name 'kite.amber' for confirmation: ", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    fake_.ClearRequests();
    auto store = Store();
    auto h = Harness(store, c.input);
    auto got = h->Run(CmdAppsRm, c.line);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(Deleted(Targets(), "kite.amber"), c.deleted);
    // Reloaded after the delete: the app is gone, the current app kept.
    if (c.deleted) {
      EXPECT_FALSE(store->GetApps().count("kite.amber"));
      EXPECT_TRUE(store->GetApps().count("reed.tool"));
      EXPECT_EQ(store->GetCurrentApp(), "kite.blue");
    }
  }
}

TEST_F(AppsTest, RmOfTheCurrentAppPicksAnother) {
  {
    SCOPED_TRACE("several left: the chooser without a mark");
    auto store = Store();
    auto h = Harness(store, "1\n");
    auto got = h->Run(CmdAppsRm, "-f blue");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.out,
              "choose your current app\n"
              "     APPURI        REGION\n"
              "0    kite.amber    r2    \n"
              "1    reed.mx       r1    \n"
              "2    reed.tool     r2    \n"
              "[0-2]: switched to app 'reed.mx'\n");
    EXPECT_EQ(store->GetCurrentApp(), "reed.mx");
  }
  {
    SCOPED_TRACE("one left: no chooser");
    auto store = Store("moss", "moss.a");
    auto h = Harness(store);
    auto got = h->Run(CmdAppsRm, "-f moss.a");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.out, "switched to app 'moss.b'\n");
    EXPECT_EQ(store->GetCurrentApp(), "moss.b");
  }
  {
    SCOPED_TRACE("none left: the hint, the current app kept");
    auto store = Store("moss", "moss.b");
    auto h = Harness(store);
    auto got = h->Run(CmdAppsRm, "-f b");  // moss.a went in the case above
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.out, "no app available, please create with `vurn apps create`\n");
    EXPECT_EQ(store->GetCurrentApp(), "moss.b");
    EXPECT_TRUE(store->GetApps().empty());
  }
}

TEST_F(AppsTest, RmForcedDeletesEveryArgumentInOrder) {
  auto store = Store("moss", "moss.a");
  auto h = Harness(store);
  auto got = h->Run(CmdAppsRm, "-f moss.a b");
  EXPECT_EQ(got.status, 0) << got.err;
  auto targets = Targets();
  EXPECT_TRUE(Deleted(targets, "moss.a"));
  EXPECT_TRUE(Deleted(targets, "moss.b"));
  EXPECT_EQ(got.out, "no app available, please create with `vurn apps create`\n");
}

TEST_F(AppsTest, RmStopsAtTheFirstFailureWithoutReloading) {
  fake_.model().AddFault({.method = "DELETE", .path = "/v3/apps/kite.grey", .error = "busy"});
  auto store = Store();
  const std::string before = FileOf(store);
  auto h = Harness(store);
  auto got = h->Run(CmdAppsRm, "-f amber grey blue");
  EXPECT_EQ(got.status, 255);
  EXPECT_EQ(got.err, "ERROR fail to delete app 'kite.grey': busy\n");
  auto targets = Targets();
  EXPECT_TRUE(Deleted(targets, "kite.amber"));
  EXPECT_FALSE(Deleted(targets, "kite.blue"));
  EXPECT_EQ(std::count(targets.begin(), targets.end(), "GET /v3/regions"), 0);
  EXPECT_EQ(FileOf(store), before);
}

// A store whose SetCurrentApp fails: the message's own line break stands
// before the cause.
class FailingSwitch : public Config {
 public:
  Err SetCurrentApp(const std::string&) override { return MakeError("disk full"); }
};

TEST_F(AppsTest, RmSwitchFailureKeepsTheLineBreakOfItsMessage) {
  auto inner = Store("moss", "moss.a");
  auto store = std::make_shared<FailingSwitch>();
  ASSERT_EQ(store->LoadFile(inner->cfgPath(), cmdkit::kStoreKey), nullptr);
  auto h = Harness(inner);
  h->fakes.Config = store;
  auto got = h->Run(CmdAppsRm, "-f moss.a");
  EXPECT_EQ(got.status, 255);
  EXPECT_EQ(got.err, "ERROR fail to switch to app 'moss.b'\n: disk full\n");
  EXPECT_EQ(got.out, "");
}

}  // namespace
}  // namespace vurn
