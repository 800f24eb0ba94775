/*
 * Builds the `restart` command, whose argument text asks for at least one container and allows
 * more.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdContainersRestart(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "restart",
      .usage = "restart containers",
      .args_usage = "CONTAINER [CONTAINER]...",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
