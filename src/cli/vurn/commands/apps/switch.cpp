/*
 * Refreshes the stored apps, then switches the current app either to the one named on the command
 * line or to one chosen from a list. The refresh comes first on both paths, so the switch and the
 * choice see the apps as the account API reports them now.
 */
#include <fmt/core.h>

#include <set>

#include "cli/vurn/commands/apps/apps.h"
#include "cli/vurn/commands/apps/reload.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/choose/choose.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdAppsSwitch(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "switch",
      .args_usage = "[APP]",
      .flags = {cli::BoolFlag("a, show-all", "show all apps including vendor apps")},
      .action = WrapAction(v, AppsSwitch),
  });
}

Err AppsSwitch(Vurn& v, std::shared_ptr<ConfigAPI> config, std::shared_ptr<RootAppAPI> appClient,
               AppsSwitchArgs args) {
  auto ctx = context::Background();
  // The three lists are fetched here and handed to reloadConfigAppsWith because the own apps are
  // needed again below for the filter.
  auto subapps = appClient->ListApps(ctx);
  if (!subapps) return errors::Wrap(subapps.error(), "fail to get apps");
  auto managed = appClient->ListManagedApps(ctx);
  if (!managed) return errors::Wrap(managed.error(), "fail to get managed apps");
  auto granted = appClient->ListGrantedApps(ctx);
  if (!granted) return errors::Wrap(granted.error(), "fail to list granted apps");
  if (Err e = apps::reloadConfigAppsWith(v, *config, *appClient, *subapps, *managed, *granted)) {
    return errors::Wrap(e, "fail to switch app");
  }

  // A named app skips the filter, so a managed or granted app can be switched to without the
  // show-all flag.
  if (!args.App.empty()) {
    const std::string app = choose::parseSubAppName(config->GetCurrentRootApp(), args.App);
    if (Err e = config->SetCurrentApp(app))
      return errors::Wrapf(e, "fail to switch app to '{}'", app);
    return WriteOut(v, fmt::format("switched to `{}`\n", app));
  }

  std::map<std::string, AccessInfo> candidates = config->GetApps();
  if (!args.ShowAll) {
    std::set<std::string> own;
    for (const vurnsdk::AppInfo& a : *subapps) own.insert(a.URI);
    // Keeps only URIs from the account's own list: with own "acme.web" and granted "other.db" both
    // stored, only "acme.web" is offered.
    std::erase_if(candidates, [&](const auto& entry) { return !own.count(entry.first); });
  }
  auto chosen = choose::chooseApp(v, config->GetCurrentApp(), candidates);
  if (!chosen) return errors::Wrap(chosen.error(), "fail to choose app");
  if (Err e = config->SetCurrentApp(*chosen)) return errors::Wrap(e, "fail to update current app");
  // The name is read back from the config, so the line shows what was stored.
  return WriteOut(v, fmt::format("switched to '{}'\n", config->GetCurrentApp()));
}

}  // namespace vurn
