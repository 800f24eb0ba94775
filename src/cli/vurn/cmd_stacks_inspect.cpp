/*
 * Builds the `inspect` command for stacks, with no flags and an action made from kNeedsPlatform.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdStacksInspect(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "inspect",
      .usage = "inspect stack sepc",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
