/*
 * Checks which client each factory gives out for a stored login, and with which keys, hosts and
 * user agent. A World writes a login to a scratch home directory, builds the factories with
 * recording builders and asks them for a client by type. The tests then look at the outcome, at
 * the settings the builders received or at the calls that reached the fake account client. HOME
 * and the host variables belong to the whole process, so the tests depend on World resetting them.
 */
#include "cli/vurn/frame/factory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "api/records.h"
#include "cli/vurn/config/config.h"
#include "cli/vurn/frame/app_adaptor.h"
#include "errors/errors.h"
#include "vurnsdk/account_records.h"
#include "vurnsdk/index_records.h"

namespace vurn {
namespace {

namespace fs = std::filesystem;
using vurnsdk::AppInfo;

Err Nope() { return MakeError("fake"); }

// Records the app each call named.
class FakeAccount : public AccountClientAPI {
 public:
  // One entry per GetApp or ListAlertMethod call, in call order, as the method's name, a space and
  // the app it was given.
  std::vector<std::string> apps;
  Result<AppInfo> CreateApp(const context::Ctx&, const std::string&,
                            const vurnsdk::CreateAppArgs&) override {
    return Fail(Nope());
  }
  Err CreateAppGrant(const context::Ctx&, const std::string&, const std::string&) override {
    return Nope();
  }
  Err DeleteApp(const context::Ctx&, const std::string&) override { return Nope(); }
  Err DeleteAppGrant(const context::Ctx&, const std::string&, const std::string&) override {
    return Nope();
  }
  Result<vurnsdk::AccountInfo> GetAccountInfo(const context::Ctx&) override { return Fail(Nope()); }
  Result<std::vector<vurnsdk::KeyPair>> GetAppKeys(const context::Ctx&,
                                                   const std::string&) override {
    return Fail(Nope());
  }
  Result<vurnsdk::GrantedAppKey> GetGrantedAppKey(const context::Ctx&,
                                                  const std::string&) override {
    return Fail(Nope());
  }
  Result<vurnsdk::RegionInfo> GetRegion(const context::Ctx&, const std::string&) override {
    return Fail(Nope());
  }
  Result<std::vector<AppInfo>> ListApps(const context::Ctx&) override { return Fail(Nope()); }
  Result<std::vector<AppInfo>> ListGrantedApps(const context::Ctx&) override {
    return Fail(Nope());
  }
  Result<std::vector<vurnsdk::GrantInfo>> ListGrants(const context::Ctx&) override {
    return Fail(Nope());
  }
  Result<std::vector<AppInfo>> ListManagedApps(const context::Ctx&) override {
    return Fail(Nope());
  }
  Result<std::vector<vurnsdk::RegionInfo>> ListRegions(const context::Ctx&) override {
    return Fail(Nope());
  }
  Result<AppInfo> GetApp(const context::Ctx&, const std::string& app) override {
    apps.push_back("GetApp " + app);
    // Echoes the name it was asked for, so a caller can check the app in the result as well as in
    // the record.
    return AppInfo{app};
  }
  Result<std::vector<vurnsdk::AlertMethodInfo>> ListAlertMethod(const context::Ctx&,
                                                                const std::string& app) override {
    apps.push_back("ListAlertMethod " + app);
    return std::vector<vurnsdk::AlertMethodInfo>{};
  }
  Result<vurnsdk::AlertMethodInfo> GetAlertMethod(const context::Ctx&, const std::string&,
                                                  const std::string&) override {
    return Fail(Nope());
  }
  Result<vurnsdk::AlertMethodInfo> CreateAlertMethod(
      const context::Ctx&, const std::string&, const vurnsdk::CreateAlertMethodArgs&) override {
    return Fail(Nope());
  }
  Result<vurnsdk::AlertMethodInfo> UpdateAlertMethod(
      const context::Ctx&, const std::string&, const std::string&,
      const vurnsdk::UpdateAlertMethodArgs&) override {
    return Fail(Nope());
  }
  Err DeleteAlertMethod(const context::Ctx&, const std::string&, const std::string&) override {
    return Nope();
  }
};

// One call to a builder: which of the four client kinds was asked for, and the settings passed to
// it.
struct Built {
  std::string kind;
  ClientSettings settings;
};

// A scratch home, the factories under test and a record of what they build. The builders capture
// `this`, so a World must stay where it was constructed. Its directory is named by process id
// alone, so two Worlds in one process would share it and must not exist at the same time.
struct World {
  std::string home = fs::temp_directory_path() / ("vurn-factory-" + std::to_string(::getpid()));
  std::string app_name = "vurn";
  std::ostringstream log;
  // Debug level, so that the lines naming the chosen hosts reach `log`, where a test looks for
  // them.
  std::shared_ptr<logging::Logger> logger =
      std::make_shared<logging::Logger>(&log, logging::Level::kDebug);
  std::vector<Built> built;
  std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>();
  std::vector<std::shared_ptr<Factory>> factories;
  cli::App app;
  // Points to `app`, which is declared before it and so is destroyed after it.
  std::unique_ptr<cli::Context> ctx;

  World() {
    // Removes what an earlier run with the same process id may have left, so each World starts
    // with nobody logged in.
    fs::remove_all(home);
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("VELKAPPHOST");
    ::unsetenv("VELKINDEXHOST");
    auto b = std::make_shared<ClientBuilders>();
    b->UserAgent = [] { return std::string("vurn-test-agent"); };
    // Records the settings and returns a null pointer. That still counts as served, because Ask
    // and Outcome look only at whether the std::any holds something, not at the pointer in it.
    b->NewVelkClient = [this](const ClientSettings& s) {
      built.push_back({"velk", s});
      return std::shared_ptr<vurnsdk::VelkClient>();
    };
    b->NewV2Client = [this](const ClientSettings& s) {
      built.push_back({"v2", s});
      return std::shared_ptr<V2API>();
    };
    // Unlike the other builders this one returns a working object, since the app adaptor test
    // makes calls through it.
    b->NewAccountClient = [this](const ClientSettings& s) {
      built.push_back({"account", s});
      return account;
    };
    b->NewIndexClient = [this](const ClientSettings& s) {
      built.push_back({"index", s});
      return std::shared_ptr<IndexdAPI>();
    };
    factories = MakeFactories(&app_name, logger, b);
    ctx = std::make_unique<cli::Context>(&app, nullptr, nullptr, "vurn");
  }
  ~World() { fs::remove_all(home); }

  // Stores a login "acc" with its own keys and one app "acc.web".
  void Store(const std::string& current_root, const std::string& login_sk,
             const std::string& current_app, const std::string& app_sk) {
    // Goes through the same Config that the factories read from, under the HOME set by the
    // constructor, so Store must run before Ask. The ASSERT lines leave only this function when
    // they fail; the calling test goes on.
    Config c;
    c.Load(app_name);
    RootAccessInfo login;
    login.Ak = "LAK";
    login.Sk = login_sk;
    login.CurrentApp = current_app;
    // The login carries the app and hub hosts, while the api host belongs to the single app stored
    // below. The three differ so that a mix-up shows in the recorded settings.
    login.Hosts = std::map<std::string, std::string>{{"app", "https://app.stored"},
                                                     {"hub", "https://hub.stored"}};
    AccessInfo web;
    web.Ak = "AAK";
    web.Sk = app_sk;
    web.Hosts = std::map<std::string, std::string>{{"api", "https://api.stored"}};
    login.Apps = std::map<std::string, AccessInfo>{{"acc.web", web}};
    ASSERT_EQ(c.SetRootApp("acc", login), nullptr);
    // Set after SetRootApp so that the name passed in is the one saved, even one without a stored
    // login such as "gone".
    c.CurrentRoot = current_root;
    ASSERT_EQ(c.saveConfig(), nullptr);
  }

  template <class T>
  Result<std::any> Ask() {
    // Tries the factories in order. An empty std::any means the factory does not serve the type
    // and the next one is asked; an error or a value ends the search.
    for (auto& f : factories) {
      // The key is the type of the shared pointer, not of T itself, and the value has to be cast
      // back to that same pointer type.
      auto got = f->Get(*ctx, typeid(std::shared_ptr<T>));
      if (!got || got->has_value()) return got;
    }
    return std::any();
  }
};

// "" when served, else the error's text.
template <class T>
std::string Outcome(World& f) {
  auto got = f.template Ask<T>();
  if (!got) return got.error()->Text();
  return got->has_value() ? "" : "not served";
}

// Shows which keys each client depends on. The velk and v2 clients need the current app's keys,
// while root, app and index need the login's. With no current app the first two fail and the
// others work; with a login lacking its secret key it is the other way round. The config client is
// served in every row.
TEST(FactoryTest, LoginStates) {
  struct Case {
    std::string name;
    std::function<void(World&)> store;
    std::string velk, v2, root, app, index, config;
  };
  // The six texts stand for velk, v2, root, app, index and config, and "" means served. In the
  // stale row the current login names nothing stored: velk and v2 report no login, the other three
  // report missing keys.
  const Case cases[] = {
      {"nobody logged in", [](World&) {}, "user not login", "user not login", "user not login",
       "user not login", "user not login", ""},
      {"logged in with a current app", [](World& f) { f.Store("acc", "LSK", "acc.web", "ASK"); },
       "", "", "", "", "", ""},
      {"no current app", [](World& f) { f.Store("acc", "LSK", "", "ASK"); }, "user not login",
       "user not login", "", "", "", ""},
      {"current app without a secret key", [](World& f) { f.Store("acc", "LSK", "acc.web", ""); },
       "ak/sk not exists", "ak/sk not exists", "", "", "", ""},
      {"login without a secret key", [](World& f) { f.Store("acc", "", "acc.web", "ASK"); }, "", "",
       "ak/sk not exists", "ak/sk not exists", "ak/sk not exists", ""},
      {"stale current login", [](World& f) { f.Store("gone", "LSK", "acc.web", "ASK"); },
       "user not login", "user not login", "ak/sk not exists", "ak/sk not exists",
       "ak/sk not exists", ""},
  };
  for (const auto& c : cases) {
    // A new World for each row, destroyed at the end of the pass, so no row sees the login stored
    // by the one before.
    World f;
    c.store(f);
    EXPECT_EQ(Outcome<vurnsdk::VelkClient>(f), c.velk) << c.name;
    EXPECT_EQ(Outcome<V2API>(f), c.v2) << c.name;
    EXPECT_EQ(Outcome<RootAppAPI>(f), c.root) << c.name;
    EXPECT_EQ(Outcome<AppAPI>(f), c.app) << c.name;
    EXPECT_EQ(Outcome<IndexdAPI>(f), c.index) << c.name;
    EXPECT_EQ(Outcome<ConfigAPI>(f), c.config) << c.name;
    // Asked again for the error itself, as Outcome returns only its text: the cause must also be
    // recognisable through errors::Is.
    auto e = f.Ask<vurnsdk::VelkClient>();
    if (!e) {
      EXPECT_TRUE(errors::Is(e.error(), errors::ErrUserNotLogin) ||
                  errors::Is(e.error(), errors::ErrAkSkNotExists))
          << c.name << ": found by identity";
    }
  }
}

// Asks for clients in a fixed order and compares what the builders recorded, entry by entry. The
// factories exist before the host variables are set, yet the later clients use them, so the
// variables are read on each request and win over the stored hosts.
TEST(FactoryTest, ClientsGetTheRightKeysHostsAndAgent) {
  World f;
  f.Store("acc", "LSK", "acc.web", "ASK");
  ASSERT_TRUE(f.Ask<vurnsdk::VelkClient>());
  ASSERT_TRUE(f.Ask<RootAppAPI>());
  ASSERT_TRUE(f.Ask<IndexdAPI>());
  ::setenv("VELKAPPHOST", "https://app.override", 1);
  ::setenv("VELKINDEXHOST", "https://hub.override", 1);
  ASSERT_TRUE(f.Ask<RootAppAPI>());
  ASSERT_TRUE(f.Ask<IndexdAPI>());
  // Neither variable concerns the api host, so this client must still get the stored one.
  ASSERT_TRUE(f.Ask<vurnsdk::VelkClient>());
  ::unsetenv("VELKAPPHOST");
  ::unsetenv("VELKINDEXHOST");

  struct Want {
    std::string kind, ak, sk, host, root_app;
  };
  // One row per Ask above, in the same order. Only the index client is told the root app, "acc".
  const Want want[] = {
      {"velk", "AAK", "ASK", "https://api.stored", ""},
      {"account", "LAK", "LSK", "https://app.stored", ""},
      {"index", "LAK", "LSK", "https://hub.stored", "acc"},
      {"account", "LAK", "LSK", "https://app.override", ""},
      {"index", "LAK", "LSK", "https://hub.override", "acc"},
      {"velk", "AAK", "ASK", "https://api.stored", ""},
  };
  // Fatal on a mismatch, because the loop below indexes `built` by position.
  ASSERT_EQ(f.built.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const auto& b = f.built[i];
    EXPECT_EQ(b.kind, want[i].kind) << i;
    EXPECT_EQ(b.settings.AccessKey, want[i].ak) << i;
    EXPECT_EQ(b.settings.SecretKey, want[i].sk) << i;
    EXPECT_EQ(b.settings.Host, want[i].host) << i;
    EXPECT_EQ(b.settings.RootApp, want[i].root_app) << i;
    EXPECT_EQ(b.settings.UserAgent, "vurn-test-agent") << i;
  }
  EXPECT_NE(f.log.str().find("msg=client api-host=https://api.stored"), std::string::npos);
  EXPECT_NE(f.log.str().find("msg=client app-host=https://app.override"), std::string::npos);
  EXPECT_NE(f.log.str().find("msg=client index-host=https://hub.override"), std::string::npos);
  // LSK and ASK are the secret keys passed to Store, so a hit anywhere in the debug log means one
  // was written out.
  EXPECT_EQ(f.log.str().find("LSK"), std::string::npos) << "no secret in the log";
  EXPECT_EQ(f.log.str().find("ASK"), std::string::npos) << "no secret in the log";
}

// AppAPI calls take no app name. The adaptor adds the stored current app, so both calls reach the
// account client with "acc.web", in the order they were made.
TEST(FactoryTest, AppAdaptorNamesTheCurrentApp) {
  World f;
  f.Store("acc", "LSK", "acc.web", "ASK");
  auto got = f.Ask<AppAPI>();
  ASSERT_TRUE(got);
  // Throws std::bad_any_cast unless the factory stored exactly this pointer type.
  auto app = std::any_cast<std::shared_ptr<AppAPI>>(*got);
  auto info = app->GetAppInfo(context::Background());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->URI, "acc.web");
  ASSERT_TRUE(app->ListAlertMethods(context::Background()));
  EXPECT_EQ(f.account->apps,
            (std::vector<std::string>{"GetApp acc.web", "ListAlertMethod acc.web"}));
}

// An unknown type gives an empty result, not an error, even with nobody logged in. World emptied
// the home first, so a .zarvo entry there could come only from building the factories or from this
// Ask.
TEST(FactoryTest, OtherTypesAreNotServedAndReadNothing) {
  World f;
  auto got = f.Ask<int>();
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->has_value());
  EXPECT_FALSE(fs::exists(f.home + "/.zarvo")) << "the store is not read for foreign types";
}

}  // namespace
}  // namespace vurn
