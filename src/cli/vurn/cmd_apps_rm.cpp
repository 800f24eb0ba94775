/*
 * Builds the `rm` command for one or more apps, with a force flag whose help text promises
 * deletion without confirmation.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdAppsRm(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "rm",
      .usage = "remove apps",
      .args_usage = "APP [APP...]",
      .flags = {cli::BoolFlag("f, force", "delete without confirmation")},
      .action = WrapAction(v, kNeedsAccount),
  });
}

}  // namespace vurn
