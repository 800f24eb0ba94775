/*
 * Builds the `rm` command of `images`; its argument text asks for repository and tag joined by a
 * colon.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdImagesRm(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "rm",
      .usage = "remove image",
      .args_usage = "REPOSITORY:TAG",
      .flags = {cli::BoolFlag("f, force", "remove without confirmation")},
      .action = WrapAction(v, kNeedsIndex),
  });
}

}  // namespace vurn
