/*
 * Builds the "set-alert" command for containers, joining the threshold flags it shares with
 * "update-threshold" to its own "via", so a change to AlertThresholdFlags reaches both commands.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/cmd_flags.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdContainersSetAlert(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "set-alert",
      .usage = "Set alert threshold/method/level to Container",
      .description = "Container IP",
      .args_usage = "<LEVEL> <CONTAINER IP> <METHOD ID>",
      .flags = Joined(AlertThresholdFlags(), {cli::StringFlag("via", "via email or mobile")}),
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
