/*
 * Builds the `rm` command, whose argument text accepts several stacks at once and whose `force`
 * flag is described as skipping confirmation.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdStacksRm(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "rm",
      .usage = "remove stacks",
      .args_usage = "STACK [STACK...]",
      .flags = {cli::BoolFlag("f, force", "delete without confirmation")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
