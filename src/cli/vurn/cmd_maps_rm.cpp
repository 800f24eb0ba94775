/*
 * Builds the `rm` command for access points, with `force` (short form `f`) to skip the
 * confirmation; its action wraps kNeedsPlatform.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdMapsRm(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "rm",
      .usage = "Remove network access points",
      .args_usage = "AP [AP...] entries of network access points",
      .flags = {cli::BoolFlag("f, force", "delete without confirmation")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
