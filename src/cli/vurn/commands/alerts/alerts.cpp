/*
 * Builds the `alert` command over four subcommand trees, for methods, maps, services and
 * containers, and answers the bare command with a hint. Writing that hint is the handler's whole
 * work, so a failed write is its only error.
 */
#include "cli/vurn/commands/alerts/alerts.h"

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdAlerts(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "alert",
      .usage = "subcommands to manage alert",
      .subcommands = {CmdAlertMethods(v), CmdAlertMaps(v), CmdAlertServices(v),
                      CmdAlertContainers(v)},
      .action = WrapAction(v, AlertEmpty),
  });
}

Err AlertEmpty(Vurn& v, AppRef, AlertEmptyArgs) {
  if (Err e = WriteOut(v, "please input to use subcommands\n")) {
    return errors::Wrap(e, "fail to show alert subcommands");
  }
  return nullptr;
}

}  // namespace vurn
