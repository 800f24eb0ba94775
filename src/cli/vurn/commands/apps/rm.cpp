/*
 * Deletes the named apps one by one, each after its own confirmation unless forced, then rebuilds
 * the stored apps once. If the current app no longer resolves after that, a new one is picked:
 * none, one or several remaining apps lead to a hint, a direct switch or a choice.
 */
#include <fmt/core.h>

#include "cli/vurn/commands/apps/apps.h"
#include "cli/vurn/commands/apps/reload.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/completion/getters.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/choose/choose.h"
#include "cli/vurn/shared/output/confirm.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdAppsRm(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "rm",
      .usage = "remove apps",
      .args_usage = "APP [APP...]",
      .flags = {cli::BoolFlag("f, force", "delete without confirmation")},
      .action = WrapAction(v, AppsRm, apps::AccountCompleter<AppSuggestions>(v, {"rm"})),
  });
}

namespace {

// The line break before the cause is the message's own.
Err SwitchTo(Vurn& v, ConfigAPI& config, const std::string& app) {
  if (Err e = config.SetCurrentApp(app))
    return errors::Wrapf(e, "fail to switch to app '{}'\n", app);
  return WriteOut(v, fmt::format("switched to app '{}'\n", app));
}

}  // namespace

Err AppsRm(Vurn& v, std::shared_ptr<ConfigAPI> config, std::shared_ptr<RootAppAPI> appClient,
           AppsRmArgs args) {
  const std::string account = config->GetCurrentRootApp();
  // Without arguments the loop does nothing, but the reload and the check of the current app still
  // run.
  for (const std::string& arg : args.Apps.value_or(std::vector<std::string>{})) {
    const std::string app = choose::parseSubAppName(account, arg);
    // Asked right before each deletion, not for all apps up front: a mismatch on the second name
    // comes when the first app is already gone.
    if (!args.Force) {
      auto typed =
          ConfirmByRetyping(v, fmt::format("type your app name '{}' for confirmation: ", app), app);
      if (!typed) return errors::Wrap(typed.error(), "fail to delete app");
      // A prompt that failed and a name that did not match are separate cases: only the latter
      // gives ErrConfirmationNotMatch.
      if (!*typed) return errors::Wrap(errors::ErrConfirmationNotMatch, "fail to delete app");
    }
    if (Err e = appClient->DeleteApp(context::Background(), app)) {
      return errors::Wrapf(e, "fail to delete app '{}'", app);
    }
  }
  if (Err e = apps::reloadConfigApps(v, *config, *appClient)) {
    return errors::Wrap(e, "fail to update config file");
  }
  // Must follow the reload, which is what drops the deleted apps from the store.
  if (config->GetCurrentAppInfo()) return nullptr;

  const auto stored = config->GetApps();
  if (stored.empty())
    return WriteOut(v, "no app available, please create with `vurn apps create`\n");
  if (stored.size() == 1) return SwitchTo(v, *config, stored.begin()->first);
  if (Err e = WriteOut(v, "choose your current app\n")) return e;
  // The empty argument stands where `switch` passes the current app, as there is none to show
  // here.
  auto chosen = choose::chooseApp(v, "", stored);
  if (!chosen) return errors::Wrap(chosen.error(), "fail to choose app");
  return SwitchTo(v, *config, *chosen);
}

}  // namespace vurn
