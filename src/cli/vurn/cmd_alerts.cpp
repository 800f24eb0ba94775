/*
 * Builds the "alert" command, whose four subcommand groups come from their own builders, and
 * prints a short prompt when "alert" is run without one.
 */
#include "cli/utils/errors/errors.h"
#include "cli/vurn/cmd.h"
#include "cli/vurn/cmd_alerts.h"
#include "cli/vurn/commands.h"
#include "cli/vurn/output/output.h"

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
  // A failed write is the one error here, wrapped to say what was being shown.
  if (Err e = WriteOut(v, "please input to use subcommands\n")) {
    return errors::Wrap(e, "fail to show alert subcommands");
  }
  return nullptr;
}

}  // namespace vurn
