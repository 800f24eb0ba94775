/*
 * Takes back a user's access to an app with one account API call and prints a line when it
 * succeeds; the argument record is the one `grant` uses.
 */
#include "cli/vurn/commands/apps/apps.h"
#include "cli/vurn/commands/apps/reload.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/completion/getters.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdAppsRevoke(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "revoke",
      .usage = "revoke app access to user",
      .args_usage = "APP USERNAME",
      .action = WrapAction(v, AppsRevoke, revokeAutoComplete(v)),
  });
}

// Keyed on the command word, so app names are offered after "revoke", while the username gets no
// suggestions.
Completer revokeAutoComplete(Vurn& v) {
  return apps::AccountCompleter<AppSuggestions>(v, {"revoke"});
}

Err AppsRevoke(Vurn& v, std::shared_ptr<ConfigAPI>, std::shared_ptr<RootAppAPI> appClient,
               AppsGrantArgs args) {
  // The app is passed on as typed and must therefore name the app the same way as the grant did.
  if (Err e = appClient->DeleteAppGrant(context::Background(), args.AppURI, args.Username)) {
    return errors::Wrap(e, "fail to revoke app access");
  }
  return WriteOut(v, "revoke " + args.AppURI + " ==> " + args.Username + " success!\n");
}

}  // namespace vurn
