/*
 * Builds the `services` command with its two table switches and attaches five subcommands that
 * set, delete and change service alerts, each built from the same Vurn as the parent.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdAlertServices(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "services",
      .usage = "show all service alerts; subcommands to manage service alerts",
      .flags = {cli::BoolFlag("no-header", "return alerts without header"),
                cli::BoolFlag("no-truncate", "Do not truncate columns of table")},
      .subcommands = {CmdServicesSetAlert(v), CmdServicesDelAlert(v),
                      CmdServicesAppendAlertMethod(v), CmdServicesSubtractAlertMethod(v),
                      CmdServicesUpdateAlertThreshold(v)},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
