/*
 * Builds the "update-threshold" command for containers from the shared threshold flags plus
 * "total-update"; it takes no method ID, as it is about the thresholds of an alert alone.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/cmd_flags.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdContainersUpdateAlertThreshold(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "update-threshold",
      .usage = "update threshold to container alert",
      .args_usage = "<LEVEL> <CONTAINER IP>",
      .flags = Joined(AlertThresholdFlags(),
                      {cli::BoolFlag("total-update", "totally update all the fields")}),
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
