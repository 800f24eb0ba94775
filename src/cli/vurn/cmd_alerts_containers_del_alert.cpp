/*
 * Builds the "del-alert" command for containers; a level and a container IP select the alert, with
 * no method ID.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdContainersDelAlert(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "del-alert",
      .usage = "Delete Container Alert",
      .description = "Container IP",
      .args_usage = "<LEVEL> <CONTAINER IP>",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
