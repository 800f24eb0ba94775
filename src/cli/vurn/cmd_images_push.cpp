/*
 * Builds the `push` command, the reverse of `pull`: one local docker image goes to the remote
 * side.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdImagesPush(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "push",
      .usage = "push local docker image to remote",
      .args_usage = "IMAGE",
      .action = WrapAction(v, kNeedsIndex),
  });
}

}  // namespace vurn
