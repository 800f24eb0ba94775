/*
 * Builds the `apps` command for listing apps and hangs six subcommands under it. Each call
 * constructs the children again, so no two results share a command tree.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdApps(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "apps",
      .usage = "list apps; manage apps",
      .flags = {cli::BoolFlag("no-header", "not show header"),
                cli::BoolFlag("a, show-all", "show all apps including vendor apps")},
      .subcommands = {CmdAppsCreate(v), CmdAppsRm(v), CmdAppsSwitch(v), CmdAppsGrant(v),
                      CmdAppsRevoke(v), CmdListGrants(v)},
      .action = WrapAction(v, kNeedsAccount),
  });
}

}  // namespace vurn
