/*
 * Checks the one-row table CmdInfo prints from two sources: the account fetched through the mocked
 * root app API and the current app kept in the login store. The store has to be set up before Run,
 * with or without a current app. A failing account call must give status 255 and an error that
 * wraps its message.
 */
#include "cli/vurn/commands/info/info.h"

#include <gtest/gtest.h>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/kit/cmdkit.h"
#include "cli/vurn/kit/mocks.h"
#include "vurnsdk/account_records.h"

namespace vurn {
namespace {

using ::testing::_;
using ::testing::Return;

TEST(CmdInfoTest, OneRowOfAccountAndCurrentApp) {
  struct Case {
    const char* name;
    bool with_app;
    std::string out;
  };
  // Columns are as wide as their widest cell, plus four blanks between them. APP is 8 wide for
  // "acct.web" but 3, the header's width, when its cell is blank.
  const Case cases[] = {
      {"current app and its region", true,
       "ID    ACCOUNT    APP         REGION\n12    acct       acct.web    test  \n"},
      {"no current app", false, "ID    ACCOUNT    APP    REGION\n12    acct                    \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cmdkit::Harness h;
    auto store = h.LoggedIn("acct", "acct.web");
    if (!c.with_app) {
      // Only the current app is dropped; the account stays logged in, so the row is still printed
      // with APP and REGION blank.
      store->RootApps["acct"].CurrentApp.clear();
    }
    auto api = h.RootAppMock();
    EXPECT_CALL(*api, GetAccountInfo(_))
        .WillOnce(Return(vurnsdk::AccountInfo{.ID = 12, .Name = "acct"}));
    auto got = h.Run(CmdInfo, "");
    EXPECT_EQ(got.status, 0) << ErrText(got.error);
    EXPECT_EQ(got.out, c.out);
  }
}

TEST(CmdInfoTest, AccountCallFailure) {
  cmdkit::Harness h;
  h.LoggedIn();
  auto api = h.RootAppMock();
  EXPECT_CALL(*api, GetAccountInfo(_)).WillOnce(Return(Fail(MakeError("refused"))));
  auto got = h.Run(CmdInfo, "");
  EXPECT_EQ(got.status, 255);
  EXPECT_EQ(got.err, "ERROR fail to show current login credential, did you login?: refused\n");
}

}  // namespace
}  // namespace vurn
