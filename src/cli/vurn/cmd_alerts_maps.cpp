/*
 * Builds the "maps" group under "alert", with the same two table flags as the "containers" group
 * and five subcommands of the same kinds, whose targets are access points instead of container
 * IPs.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdAlertMaps(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "maps",
      .usage = "show all map alerts; subcommands to manage map alerts",
      .flags = {cli::BoolFlag("no-header", "return alerts without header"),
                cli::BoolFlag("no-truncate", "Do not truncate columns of table")},
      .subcommands = {CmdMapsSetAlert(v), CmdMapsDelAlert(v), CmdMapsAppendAlertMethod(v),
                      CmdMapsSubtractAlertMethod(v), CmdMapsUpdateAlertThreshold(v)},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
