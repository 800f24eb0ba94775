/*
 * Checks the sources that offer app and region names for completion, and the getters that hand out
 * clients. The sources run against a fake root API whose lists each case sets, so a failing list
 * can be told apart from an empty one. The getters run against real factories with an empty home
 * directory, where nobody is logged in.
 */
#include "cli/vurn/frame/completion/getters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cli/vurn/frame/factory.h"
#include "errors/errors.h"
#include "vurnsdk/account_records.h"

namespace vurn {
namespace {

using vurnsdk::AppInfo;
using vurnsdk::RegionInfo;
template <class T>
using R = Result<T>;

Err Nope() { return MakeError("down"); }

// Lists as told; every other call fails.
class FakeRoot : public RootAppAPI {
 public:
  // The results handed back by the three list calls below; a test sets the ones it needs before
  // asking a source.
  R<std::vector<AppInfo>> own, managed;
  R<std::vector<RegionInfo>> regions;
  // Counts calls to ListManagedApps, including those answered with an error.
  int managed_calls = 0;
  R<AppInfo> CreateApp(const context::Ctx&, const std::string&,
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
  R<vurnsdk::AccountInfo> GetAccountInfo(const context::Ctx&) override { return Fail(Nope()); }
  R<std::vector<vurnsdk::KeyPair>> GetAppKeys(const context::Ctx&, const std::string&) override {
    return Fail(Nope());
  }
  R<vurnsdk::GrantedAppKey> GetGrantedAppKey(const context::Ctx&, const std::string&) override {
    return Fail(Nope());
  }
  R<RegionInfo> GetRegion(const context::Ctx&, const std::string&) override { return Fail(Nope()); }
  R<std::vector<AppInfo>> ListApps(const context::Ctx&) override { return own; }
  R<std::vector<AppInfo>> ListGrantedApps(const context::Ctx&) override { return Fail(Nope()); }
  R<std::vector<vurnsdk::GrantInfo>> ListGrants(const context::Ctx&) override {
    return Fail(Nope());
  }
  R<std::vector<AppInfo>> ListManagedApps(const context::Ctx&) override {
    ++managed_calls;
    return managed;
  }
  R<std::vector<RegionInfo>> ListRegions(const context::Ctx&) override { return regions; }
};

// App names are the own list followed by the managed list, without sorting or removing repeats, so
// a.x appears twice in the first row. If either list fails, nothing is offered, not even the half
// that worked.
TEST(SuggestionSourcesTest, AppsAndRegions) {
  using Apps = std::vector<AppInfo>;
  struct Case {
    std::string name;
    R<Apps> own, managed;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"own then managed, duplicates kept",
       Apps{{"a.x"}, {"a.y"}},
       Apps{{"b.z"}, {"a.x"}},
       {"a.x", "a.y", "b.z", "a.x"}},
      {"managed failing suppresses both", Apps{{"a.x"}}, Fail(Nope()), {}},
      {"own failing suppresses both", Fail(Nope()), Apps{{"b.z"}}, {}},
  };
  for (const auto& c : cases) {
    auto fake = std::make_shared<FakeRoot>();
    fake->own = c.own;
    fake->managed = c.managed;
    EXPECT_EQ(AppSuggestions(fake).Suggest(), c.want) << c.name;
    // Holds for the row where the own list fails too: the second request is made before the first
    // result decides the outcome.
    EXPECT_EQ(fake->managed_calls, 1) << c.name << ": asked whatever the first gave";
  }
  auto fake = std::make_shared<FakeRoot>();
  fake->regions = std::vector<RegionInfo>{{"r1"}, {"r2"}};
  EXPECT_EQ(RegionSuggestions(fake).Suggest(), (std::vector<std::string>{"r1", "r2"}));
  // A failing region list, like a missing client, gives no suggestions and no error to the caller.
  fake->regions = Fail(Nope());
  EXPECT_TRUE(RegionSuggestions(fake).Suggest().empty());
  EXPECT_TRUE(AppSuggestions(nullptr).Suggest().empty());
}

// Each client getter puts its own text in front of the factory's error but keeps that error
// inside, so errors::Is still finds ErrUserNotLogin. The config client needs no login and reports
// an empty current root app.
TEST(SuggestionSourcesTest, GettersWrapTheFactoryError) {
  namespace fs = std::filesystem;
  // The process id keeps runs at the same time apart. The directory is new and empty, which is
  // what makes the factories answer "user not login".
  std::string home = fs::temp_directory_path() / ("vurn-getters-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  std::ostringstream log;
  Vurn v;
  v.AppName = "vurn";
  v.Logger = std::make_shared<logging::Logger>(&log);
  v.Factories = MakeFactories(&v.AppName, v.Logger, std::make_shared<ClientBuilders>());
  cli::App app;
  cli::Context ctx(&app, nullptr, nullptr, "vurn");

  auto root = GetAppClient(v, ctx);
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error()->Text(), "fail to create app api client: user not login");
  EXPECT_TRUE(errors::Is(root.error(), errors::ErrUserNotLogin));
  EXPECT_EQ(GetApiClient(v, ctx).error()->Text(), "fail to create api client: user not login");
  EXPECT_EQ(GetIndexdClient(v, ctx).error()->Text(),
            "fail to create indexed client: user not login");
  auto config = GetConfigClient(v, ctx);
  ASSERT_TRUE(config);
  EXPECT_EQ((*config)->GetCurrentRootApp(), "");

  // With no factory left there is no inner error to wrap, so the message ends without a colon and
  // a cause.
  v.Factories.clear();
  EXPECT_EQ(GetConfigClient(v, ctx).error()->Text(), "fail to create config client");
  fs::remove_all(home);
}

}  // namespace
}  // namespace vurn
