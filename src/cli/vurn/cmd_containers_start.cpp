/*
 * Builds the `start` command, with the same argument text as `restart`: one container, then
 * optional further ones.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdContainersStart(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "start",
      .usage = "start containers",
      .args_usage = "CONTAINER [CONTAINER]...",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
