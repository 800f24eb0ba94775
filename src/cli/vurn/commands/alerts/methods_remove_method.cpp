/*
 * Deletes one contact method by id and confirms it; the id goes to the API as typed, with no
 * numeric check here.
 */
#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "context/context.h"
#include "errors/errors.h"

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
  // Reached only after the delete succeeded, so an error from this line is a failure to print.
  return alerts::WriteLine(v, "Remove alert method " + args.Id + " successfully\n",
                           "Failed to delete alert method");
}

}  // namespace vurn
