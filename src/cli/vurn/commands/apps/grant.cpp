/*
 * Grants a user access to an app with one account API call and prints a line when it succeeds; the
 * stored apps are neither read nor rebuilt.
 */
#include "cli/vurn/commands/apps/apps.h"
#include "cli/vurn/commands/apps/reload.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/completion/getters.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdAppsGrant(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "grant",
      .usage = "granted app access to user",
      .args_usage = "APP USERNAME",
      .action = WrapAction(v, AppsGrant, grantAutoComplete(v)),
  });
}

// Keyed on the command word, so app names are offered after "grant"; no source is registered for
// the username.
Completer grantAutoComplete(Vurn& v) {
  return apps::AccountCompleter<AppSuggestions>(v, {"grant"});
}

Err AppsGrant(Vurn& v, std::shared_ptr<ConfigAPI>, std::shared_ptr<RootAppAPI> appClient,
              AppsGrantArgs args) {
  // The app goes out as typed, without the parseSubAppName step that `rm` and `switch` apply.
  if (Err e = appClient->CreateAppGrant(context::Background(), args.AppURI, args.Username)) {
    return errors::Wrap(e, "fail to grant app access");
  }
  return WriteOut(v, "grant " + args.AppURI + " ==> " + args.Username + " success!\n");
}

}  // namespace vurn
