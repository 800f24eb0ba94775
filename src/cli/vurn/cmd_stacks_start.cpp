/*
 * Builds the `start` command for stacks, with no flags and an action made from kNeedsPlatform.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdStacksStart(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "start",
      .usage = "start stack",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
