#include "cli/vurn/commands/apps/apps.h"

#include <gtest/gtest.h>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/kit/apps_kit.h"

namespace vurn {
namespace {

using appskit::AppsTest;

TEST_F(AppsTest, ListsOwnThenManagedThenGranted) {
  struct Case {
    const char* line;
    std::string out;
  };
  const Case cases[] = {
      // Only the own "Private" apps, the stored current one marked.
      {"",
       "APP            ID    REGION    MODE   \n"
       "* kite.blue    1     r1        Private\n"
       "kite.amber     2     r2        Private\n"
       "kite.grey      3     r1        Private\n"},
      // Every own app in its place, then managed, then granted; no header.
      {"-a --no-header",
       "* kite.blue    1    r1    Private\n"
       "kite.amber     2    r2    Private\n"
       "kite.grey      3    r1    Private\n"
       "kite.shop      4    r1    Vendor \n"
       "kite.low       5    r1    private\n"
       "reed.mx        6    r1    Managed\n"
       "reed.mx        6    r1    Managed\n"
       "reed.tool      7    r2    Private\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto store = Store();
    auto h = Harness(store);
    auto got = h->Run(CmdApps, c.line);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, c.out);
  }
}

TEST_F(AppsTest, ReloadStoresUsableAppsWithTheirHostsAndKeepsTheRest) {
  auto store = Store();
  auto h = Harness(store);
  ASSERT_EQ(h->Run(CmdApps, "").status, 0);
  auto root = store->GetCurrentRootAppInfo();
  ASSERT_TRUE(root);
  std::vector<std::string> uris;
  for (const auto& [uri, info] : root->Apps.value_or(std::map<std::string, AccessInfo>{})) {
    uris.push_back(uri);
  }
  // kite.grey has no enabled pair; kite.shop and kite.low are not "Private".
  EXPECT_EQ(uris, (std::vector<std::string>{"kite.amber", "kite.blue", "reed.mx", "reed.tool"}));
  const auto& apps = *root->Apps;
  EXPECT_EQ(apps.at("kite.blue").Ak, "KB1");  // the first enabled pair
  EXPECT_EQ(apps.at("kite.blue").Sk, "S.B1");
  EXPECT_EQ(apps.at("reed.mx").Ak, "GK");  // the granted pass wins over the managed one
  EXPECT_EQ(apps.at("reed.mx").Sk, "G.S");
  const AccessInfo& amber = apps.at("kite.amber");
  EXPECT_EQ(amber.Region, "r2");
  EXPECT_EQ(amber.Hosts,
            (HostMap{{{"api", fake_.BaseUrl() + "/r2"}, {"hub", "H2"}, {"app", fake_.BaseUrl()}}}));
  EXPECT_EQ(root->CurrentApp, "kite.blue");
  EXPECT_EQ(root->Ak, "KAK");
  EXPECT_EQ(root->Hosts, (HostMap{{{"app", fake_.BaseUrl()}}}));
}

TEST_F(AppsTest, FailuresLeaveTheStoreAsItWas) {
  struct Case {
    const char* method;
    const char* path;
    std::string err;
  };
  const Case cases[] = {
      {"GET", "/v3/apps", "ERROR fail to list apps: down\n"},
      {"GET", "/v3/managed", "ERROR fail to list managed apps: down\n"},
      {"GET", "/v3/granted", "ERROR fail to list granted apps: down\n"},
      {"GET", "/v3/regions", "ERROR fail to list apps: fail to get apps: down\n"},
      {"GET", "/v3/apps/kite.amber/keys",
       "ERROR fail to list apps: fail to get auth of kite.amber: down\n"},
      {"GET", "/v3/granted/reed.tool/key",
       "ERROR fail to list apps: fail to get auth of reed.tool: down\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Only the next hit fails, so the case leaves no fault behind.
    fake_.model().AddFault({.method = c.method, .path = c.path, .nth = 1, .error = "down"});
    auto store = Store();
    const std::string before = FileOf(store);
    auto h = Harness(store);
    auto got = h->Run(CmdApps, "");
    EXPECT_EQ(got.status, 255);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(FileOf(store), before);
  }
}

TEST_F(AppsTest, DebugLinesCarryNoSecret) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    if (fail)
      fake_.model().AddFault({.method = "GET", .path = "/v3/apps/kite.amber/keys", .nth = 1});
    auto h = Harness(Store());
    h->v.Logger->SetLevel(logging::Level::kDebug);
    auto got = h->Run(CmdApps, "-a");
    EXPECT_EQ(got.status, fail ? 255 : 0);
    const std::vector<std::string> lines =
        fail ? std::vector<std::string>{"managed apps", "reload config", "fail to get auth"}
             : std::vector<std::string>{"managed apps", "reload config", "reload apps"};
    for (const std::string& msg : lines) {
      EXPECT_NE(got.log.find("msg=\"" + msg + "\""), std::string::npos) << msg << "\n" << got.log;
    }
    if (fail) {
      EXPECT_NE(got.log.find("kite.amber"), std::string::npos);
    }
    for (const char* secret : appskit::kSecrets) {
      EXPECT_EQ(got.log.find(secret), std::string::npos) << secret << "\n" << got.log;
    }
  }
}

// The regions' and the stored apps' debug lines show a product's address
// masked, whether it has a scheme or not.
TEST_F(AppsTest, DebugLinesMaskProductAddresses) {
  std::string state = appskit::kState;
  const std::string plain = R"("products": {"api": "{self}/r1", "hub": "H1"})";
  state.replace(state.find(plain), plain.size(),
                R"("products": {"api": "{self}/r1", "hub": "hubu:HUBPW9@H1",)"
                R"( "vpnproxy": "http://vu:VPNPW9@v.example:3128"})");
  ASSERT_EQ(fake_.model().accounts().LoadJson(state), nullptr);
  auto h = Harness(Store());
  h->v.Logger->SetLevel(logging::Level::kDebug);
  auto got = h->Run(CmdApps, "-a");
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.log.find("hub:hubu:xxxxx@H1"), std::string::npos) << got.log;
  EXPECT_NE(got.log.find("http://vu:xxxxx@v.example:3128"), std::string::npos) << got.log;
  for (const char* secret : {"HUBPW9", "VPNPW9"}) {
    EXPECT_EQ(got.log.find(secret), std::string::npos) << secret << "\n" << got.log;
  }
}

TEST_F(AppsTest, AnAccountWithoutAppsListsNothing) {
  auto store = Store("fern", "");
  auto h = std::make_unique<cmdkit::Harness>();
  h->fakes.Config = store;
  h->fakes.RootApp = Client("FAK", "F.SK");
  auto got = h->Run(CmdApps, "-a");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, "");
  EXPECT_TRUE(store->GetApps().empty());
}

}  // namespace
}  // namespace vurn
