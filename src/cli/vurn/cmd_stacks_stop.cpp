/*
 * Builds the `stop` command for stacks, separate from the command of that name for services.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdStacksStop(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "stop",
      .usage = "stop stack",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
