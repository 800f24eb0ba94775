#include "cli/vurn/commands/logout/logout.h"

#include <gtest/gtest.h>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/kit/cmdkit.h"

namespace vurn {
namespace {

TEST(CmdLogoutTest, ForgetsTheCurrentAccountOrEveryOne) {
  struct Case {
    const char* line;
    const char* current;
    std::vector<std::string> left;
    std::string now_current;
    int64_t version;
  };
  const Case cases[] = {
      {"", "a", {"b"}, "a", 0},  // the name stays current, dangling
      {"", "", {"a", "b"}, "", 0},
      {"--all", "a", {}, "", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " current " + c.current);
    cmdkit::Harness h;
    auto store = cmdkit::NewStore();
    h.fakes.Config = store;
    ASSERT_EQ(store->SetRootApp("a", RootAccessInfo{.Ak = "A", .Sk = "AS"}), nullptr);
    ASSERT_EQ(store->SetRootApp("b", RootAccessInfo{.Ak = "B", .Sk = "BS"}), nullptr);
    if (*c.current) {
      ASSERT_EQ(store->SetCurrentRootApp(c.current), nullptr);
    }
    if (c.version) store->ConfigVersion = 0;  // so that the reset shows
    auto got = h.Run(CmdLogout, c.line);
    EXPECT_EQ(got.status, 0) << ErrText(got.error);
    EXPECT_EQ(got.out, "");
    std::vector<std::string> left;
    for (const auto& [name, info] : store->RootApps) left.push_back(name);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(store->CurrentRoot, c.now_current);
    if (c.version) {
      EXPECT_EQ(store->ConfigVersion, c.version);
    }
    // Written either way: a fresh load of the file sees the same accounts.
    Config reread;
    ASSERT_EQ(reread.LoadFile(store->cfgPath(), cmdkit::kStoreKey), nullptr);
    EXPECT_EQ(reread.RootApps.size(), c.left.size());
  }
}

}  // namespace
}  // namespace vurn
