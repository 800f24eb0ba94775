/*
 * Builds the "containers" group under "alert": the command has its own action and two table flags,
 * and passes `v` on to five subcommand builders, so it must be built with the same Vurn they use.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdAlertContainers(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "containers",
      .usage = "show all container alerts; subcommands to manage container alerts",
      .flags = {cli::BoolFlag("no-header", "return alerts without header"),
                cli::BoolFlag("no-truncate", "Do not truncate columns of table")},
      .subcommands = {CmdContainersSetAlert(v), CmdContainersDelAlert(v),
                      CmdContainersAppendAlertMethod(v), CmdContainersSubtractAlertMethod(v),
                      CmdContainersUpdateAlertThreshold(v)},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
