/*
 * Checks the command kit by running one-command trees through the harness and comparing the
 * outcome's status and streams with fixed text. CmdNeeds turns a handler into such a command; each
 * table row then pairs it with a small function that sets fakes before the run. Further tests show
 * that a handler reads the store and mock the test set up, that the login store reaches the disk
 * and its directory goes with the last holder, and how a line is cut into words.
 */
#include "cli/vurn/kit/cmdkit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/kit/mocks.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

// A command whose handler asks for one interface, as a placeholder does.
template <auto Handler>
cli::CommandPtr CmdNeeds(Vurn& v) {
  // Handler is a template argument, not a captured value, so each instance of CmdNeeds is a plain
  // function that fits the Builder pointer.
  return std::make_shared<cli::Command>(cli::Command{
      .name = "needs", .usage = "asks for an interface", .action = WrapAction(v, Handler)});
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
      {"app missing", CmdNeeds<kNeedsApp>, [](cmdkit::Harness&) {},
       "ERROR test: no AppAPI given\n"},
      {"index missing", CmdNeeds<kNeedsIndex>, [](cmdkit::Harness&) {},
       "ERROR test: no IndexdAPI given\n"},
      {"config missing", CmdNeeds<kNeedsConfig>, [](cmdkit::Harness&) {},
       "ERROR test: no ConfigAPI given\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh harness per row: a fake left over from an earlier row would let a "missing" case get
    // past the factory.
    cmdkit::Harness h;
    c.give(h);
    auto got = h.Run(c.build, "");
    // The status is 255 with the mock given too, because the placeholder then fails by itself; the
    // error text tells the two failures apart.
    EXPECT_EQ(got.status, 255);
    EXPECT_EQ(got.err, c.err);
  }
}

// Each mock helper sets the member a handler asks for, so the placeholder
// gets past the factory to its own refusal.
TEST(CmdKitTest, MockHelpersServeTheirInterface) {
  struct Case {
    const char* name;
    cmdkit::Builder build;
    void (*give)(cmdkit::Harness&);
  };
  const Case cases[] = {
      {"account", CmdNeeds<kNeedsAccount>,
       [](cmdkit::Harness& h) {
         h.LoggedIn();
         h.RootAppMock();
       }},
      {"app", CmdNeeds<kNeedsApp>, [](cmdkit::Harness& h) { h.AppMock(); }},
      {"index", CmdNeeds<kNeedsIndex>, [](cmdkit::Harness& h) { h.IndexdMock(); }},
      {"v2", CmdNeeds<&NotImplementedWith<std::shared_ptr<V2API>>>,
       [](cmdkit::Harness& h) { h.V2Mock(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cmdkit::Harness h;
    c.give(h);
    auto got = h.Run(c.build, "");
    EXPECT_EQ(got.err, "ERROR not implemented yet\n");
  }
}

// A handler sees the very store and mock the test holds.
Err ShowAccount(Vurn& v, cli::Context&, std::shared_ptr<ConfigAPI> config,
                std::shared_ptr<RootAppAPI> root) {
  auto apps = root->ListApps(context::Background());
  if (!apps) return apps.error();
  *v.Out << config->GetCurrentRootApp() << " " << config->GetCurrentApp() << " " << apps->size()
         << "\n";
  return nullptr;
}

TEST(CmdKitTest, HandlerGetsStoreAndMock) {
  cmdkit::Harness h;
  h.LoggedIn("ann", "ann.web");
  auto root = h.RootAppMock();
  // WillOnce makes a missing or a second call fail the test. The answer's two entries become the
  // "2" in the expected output, while both names come from the store.
  EXPECT_CALL(*root, ListApps(::testing::_))
      .WillOnce(::testing::Return(std::vector<vurnsdk::AppInfo>{{"ann.web"}, {"ann.db"}}));
  auto got = h.Run(CmdNeeds<&ShowAccount>, "");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, "ann ann.web 2\n");
}

// The fill went through the real save: a second load of the file sees it,
// and the directory goes with the last holder of the store.
TEST(CmdKitTest, LoggedInStoreIsSavedAndCleanedUp) {
  // Declared outside the block, as it is needed after the harness and the store are gone.
  std::string path;
  {
    cmdkit::Harness h;
    auto store = h.LoggedIn("ann", "ann.web");
    path = store->cfgPath();
    // A separate Config has nothing in memory, so what it reports must have come from the file.
    Config again;
    ASSERT_EQ(again.LoadFile(path, cmdkit::kStoreKey), nullptr);
    EXPECT_EQ(again.GetCurrentRootApp(), "ann");
    EXPECT_EQ(again.GetCurrentApp(), "ann.web");
    auto app = again.GetCurrentAppInfo();
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->Sk, "ann.web-sk") << "the secret unseals under the kit's key";
  }
  // Both `store` and the harness's own reference ended with the block; either one still held would
  // keep the directory.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).parent_path()));
}

TEST(CmdKitTest, Words) {
  // Leading, doubled and trailing blanks make no empty words, so the "" given to Run above means
  // no arguments.
  EXPECT_EQ(cmdkit::Words("  a  bc d "), (std::vector<std::string>{"a", "bc", "d"}));
  EXPECT_TRUE(cmdkit::Words("").empty());
}

}  // namespace
}  // namespace vurn
