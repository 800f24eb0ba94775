/*
 * Creates an app under the current login and then makes it the current one. A missing name is
 * asked for and a missing region is chosen from the list the account API gives. After CreateApp
 * the stored apps are rebuilt, and only then is the new URI set as current, so the switch works on
 * a store read after the creation.
 */
#include <fmt/core.h>

#include "cli/vurn/commands/apps/apps.h"
#include "cli/vurn/commands/apps/reload.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/completion/getters.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/choose/choose.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdAppsCreate(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "create",
      .usage = "create apps",
      .args_usage = "APP",
      .flags = {cli::StringFlag("region", "region of the app(e.g. 'nq', 'bq'), required")},
      .action =
          WrapAction(v, AppsCreate, apps::AccountCompleter<RegionSuggestions>(v, {"--region"})),
  });
}

Err AppsCreate(Vurn& v, std::shared_ptr<ConfigAPI> config, std::shared_ptr<RootAppAPI> appClient,
               AppsCreateArgs args) {
  auto ctx = context::Background();
  if (args.App.empty()) {
    auto name = Confirm(v, "create app with name: ");
    if (!name) return errors::Wrap(name.error(), "fail to create app");
    args.App = *name;
  }
  if (args.Region.empty()) {
    auto regions = appClient->ListRegions(ctx);
    if (!regions) return errors::Wrap(regions.error(), "fail to list available regions");
    auto region = choose::chooseRegion(v, *regions);
    if (!region) return region.error();
    args.Region = region->Name;
  }
  const std::string account = config->GetCurrentRootApp();
  std::string name = args.App;
  // Only a prefix at the very start is cut: with account "acme", both "acme.web" and "web" send
  // "web" to CreateApp, and both end as the URI "acme.web" below.
  if (name.rfind(account + ".", 0) == 0) name.erase(0, account.size() + 1);

  auto created = appClient->CreateApp(ctx, name, {.Title = name, .Region = args.Region});
  if (!created) return errors::Wrap(created.error(), "fail to create app");
  // From here on the app exists on the platform, so a failure reports a local step and does not
  // undo the creation.
  if (Err e = apps::reloadConfigApps(v, *config, *appClient)) {
    return errors::Wrap(e, "fail to update config");
  }
  const std::string uri = account + "." + name;
  if (Err e = config->SetCurrentApp(uri)) {
    return errors::Wrapf(e, "fail to switch to new app {}", uri);
  }
  return WriteOut(v, fmt::format("create and switched to app '{}'.\n", uri));
}

}  // namespace vurn
