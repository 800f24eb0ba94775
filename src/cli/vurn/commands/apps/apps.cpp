/*
 * Lists the account's apps and refreshes the stored ones on the way. Apps fetches the own, managed
 * and granted apps, hands all three lists to reloadConfigAppsWith, and then builds the table from
 * the same lists without asking the API again. A failure in any fetch or in the refresh ends the
 * command before output.
 */
#include "cli/vurn/commands/apps/apps.h"

#include "cli/utils/table/table.h"
#include "cli/vurn/commands/apps/reload.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"
#include "json/record.h"

namespace vurn {

cli::CommandPtr CmdApps(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "apps",
      .usage = "list apps; manage apps",
      .flags = {cli::BoolFlag("no-header", "not show header"),
                cli::BoolFlag("a, show-all", "show all apps including vendor apps")},
      .subcommands = {CmdAppsCreate(v), CmdAppsRm(v), CmdAppsSwitch(v), CmdAppsGrant(v),
                      CmdAppsRevoke(v), CmdListGrants(v)},
      .action = WrapAction(v, Apps),
  });
}

Err Apps(Vurn& v, std::shared_ptr<ConfigAPI> config, std::shared_ptr<RootAppAPI> appClient,
         AppsArgs args) {
  auto ctx = context::Background();
  auto subapps = appClient->ListApps(ctx);
  if (!subapps) return errors::Wrap(subapps.error(), "fail to list apps");
  // Managed and granted apps are fetched even without "--show-all", because the refresh below
  // needs all three lists.
  auto managed = appClient->ListManagedApps(ctx);
  if (!managed) return errors::Wrap(managed.error(), "fail to list managed apps");
  auto granted = appClient->ListGrantedApps(ctx);
  if (!granted) return errors::Wrap(granted.error(), "fail to list granted apps");
  v.Logger->Debug("managed apps", {{"managed", json::Encode(*managed).value_or("")}});
  if (Err e = apps::reloadConfigAppsWith(v, *config, *appClient, *subapps, *managed, *granted)) {
    return errors::Wrap(e, "fail to list apps");
  }

  // Read after the refresh, so the mark follows the store as the refresh left it.
  const std::string current = config->GetCurrentApp();
  auto t = table::NewTable({"app", "id", "region", "mode"}, v.Term);
  auto row = [&](const vurnsdk::AppInfo& a) {
    (void)t->Append(
        {(a.URI == current ? "* " : "") + a.URI, std::to_string(a.ID), a.Region, a.RunMode});
  };
  // With "--show-all" off, an own app whose run mode is not exactly "Private" is skipped, and so
  // are all managed and granted apps.
  for (const vurnsdk::AppInfo& a : *subapps) {
    if (args.ShowAll || a.RunMode == "Private") row(a);
  }
  if (args.ShowAll) {
    for (const vurnsdk::AppInfo& a : *managed) row(a);
    for (const vurnsdk::AppInfo& a : *granted) row(a);
  }
  auto text = t->Render({.NoHeader = args.NoHeader});
  if (!text) return errors::Wrap(text.error(), "fail to list subapps");
  if (Err e = WriteOut(v, *text)) return errors::Wrap(e, "fail to list subapps");
  return nullptr;
}

}  // namespace vurn
