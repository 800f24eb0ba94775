/*
 * Builds the `pull` command, which copies one named remote image to the local machine.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdImagesPull(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "pull",
      .usage = "pull remote image to local",
      .args_usage = "IMAGE",
      .action = WrapAction(v, kNeedsIndex),
  });
}

}  // namespace vurn
