/*
 * Builds the `remove-method` command and handles it: the decoded ID goes to DeleteAlertMethod, and
 * only a successful deletion reaches the confirmation line.
 */
#include "cli/utils/errors/errors.h"
#include "cli/vurn/alerts/alerts.h"
#include "cli/vurn/cmd.h"
#include "cli/vurn/cmd_alerts.h"
#include "cli/vurn/commands.h"
#include "context/context.h"

namespace vurn {

cli::CommandPtr CmdAlertMethodRemove(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "remove-method",
      .usage = "remove contact method.",
      .args_usage = "<ID>",
      .action = WrapAction(v, AlertMethodRemove),
  });
}

Err AlertMethodRemove(Vurn& v, AppRef appClient, AlertMethodRemoveArgs args) {
  if (Err e = appClient->DeleteAlertMethod(context::Background(), args.Id)) {
    return errors::Wrap(e, "Failed to delete alert method");
  }
  // Runs after the deletion, so a failed write does not bring the method back; ID "7" gives
  // "Remove alert method 7 successfully" and a line feed.
  return alerts::WriteLine(v, "Remove alert method " + args.Id + " successfully\n",
                           "Failed to delete alert method");
}

}  // namespace vurn
