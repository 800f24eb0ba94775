/*
 * Builds the `switch` command; the brackets in its argument text mark the app as optional, unlike
 * in `create`.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdAppsSwitch(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "switch",
      .args_usage = "[APP]",
      .flags = {cli::BoolFlag("a, show-all", "show all apps including vendor apps")},
      .action = WrapAction(v, kNeedsAccount),
  });
}

}  // namespace vurn
