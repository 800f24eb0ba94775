// The contact-method commands and the bare `alert` through the kit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/kit/cmdkit.h"
#include "cli/vurn/kit/mocks.h"

namespace vurn {
namespace {

using cmdkit::PlatformError;
using ::testing::_;
using ::testing::Return;
using vurnsdk::AlertMethodInfo;

AlertMethodInfo OncallWithCode() {
  return {.ID = 7,
          .Name = "oncall",
          .Email = "ops@kit.test",
          .Mobile = "555-0100",
          .Nationality = "86",
          .Code = "x1"};
}

TEST(CmdAlertsMethodsTest, ListsAddsUpdatesRemoves) {
  cmdkit::Harness h;
  auto app = h.AppMock();
  ON_CALL(*app, ListAlertMethods(_))
      .WillByDefault(Return(std::vector<AlertMethodInfo>{
          OncallWithCode(), {.ID = 8, .Name = "pager", .Mobile = "555-0199"}}));
  auto got = h.Run(CmdAlertMethods, "nosuch");
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out,
            "ID    TITLE     EMAIL           MOBILE  \n"
            "7     oncall    ops@kit.test    555-0100\n"
            "8     pager                     555-0199\n");

  ON_CALL(*app, ListAlertMethods(_)).WillByDefault(Return(std::vector<AlertMethodInfo>{}));
  EXPECT_EQ(h.Run(CmdAlertMethods, "").out, "");

  vurnsdk::CreateAlertMethodArgs created;
  EXPECT_CALL(*app, CreateAlertMethod(_, _)).WillOnce([&](auto&, const auto& args) {
    created = args;
    return AlertMethodInfo{
        .ID = 9, .Name = "backup", .Email = "ops2@kit.test", .Mobile = "555-0142"};
  });
  got = h.Run(CmdAlertMethodAdd, "ops2@kit.test --title backup --mobile 555-0142 --no-header");
  EXPECT_EQ(got.out, "Add alert method successfully\n9    backup    ops2@kit.test    555-0142\n");
  EXPECT_EQ(created.Name, "backup");
  EXPECT_EQ(created.Nationality + created.Code, "");

  // Nationality and code go empty even when the stored method has them.
  ON_CALL(*app, GetAlertMethod(_, "7")).WillByDefault(Return(OncallWithCode()));
  vurnsdk::UpdateAlertMethodArgs sent;
  EXPECT_CALL(*app, UpdateAlertMethod(_, "7", _)).WillOnce([&](auto&, auto&, const auto& args) {
    sent = args;
    return OncallWithCode();
  });
  got = h.Run(CmdAlertMethodUpdate, "7 --email new@kit.test --no-header");
  EXPECT_EQ(got.out,
            "titlemobileupdate alert method successfully\n"
            "7    oncall    ops@kit.test    555-0100\n");
  EXPECT_EQ(sent.Name, "oncall");
  EXPECT_EQ(sent.Email, "new@kit.test");
  EXPECT_EQ(sent.Mobile, "555-0100");
  EXPECT_EQ(sent.Nationality + sent.Code, "");

  // The words stand even when the change fails.
  EXPECT_CALL(*app, UpdateAlertMethod(_, "7", _))
      .WillOnce(Return(Fail(PlatformError(500, "store down"))));
  got = h.Run(CmdAlertMethodUpdate, "7");
  EXPECT_EQ(got.out, "titleemailmobile");
  EXPECT_EQ(got.err, "ERROR Failed to update alert method: store down\n");

  EXPECT_CALL(*app, DeleteAlertMethod(_, "../../../other"))
      .WillOnce(Return(PlatformError(404, "alert method ../../../other not found")));
  got = h.Run(CmdAlertMethodRemove, "../../../other");
  EXPECT_EQ(got.err,
            "ERROR Failed to delete alert method: alert method ../../../other not found\n");
  EXPECT_CALL(*app, DeleteAlertMethod(_, "8")).WillOnce(Return(Err()));
  got = h.Run(CmdAlertMethodRemove, "8");
  EXPECT_EQ(got.out, "Remove alert method 8 successfully\n");
}

TEST(CmdAlertsMethodsTest, BareAlertPrintsTheHint) {
  for (const char* line : {"", "nosuch"}) {
    cmdkit::Harness h;
    h.AppMock();
    auto got = h.Run(CmdAlerts, line);
    EXPECT_EQ(got.out, "please input to use subcommands\n") << line;
    EXPECT_EQ(got.status, 0) << line;
  }
}

}  // namespace
}  // namespace vurn
