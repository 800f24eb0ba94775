/*
 * Builds the "set-alert" command for maps, listing its threshold flags in place: uplink, downlink
 * and qps. "update-threshold" for maps repeats these three, so a change to one list needs the same
 * in the other.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdMapsSetAlert(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "set-alert",
      .usage = "Set alert threshold/method/level to MAP",
      .args_usage = "<LEVEL> <AP> <METHOD ID>",
      .flags = {cli::StringFlag("uplink", "uplink threshold. Example: --uplink: 20MBps"),
                cli::StringFlag("downlink", "downlink threshold. Example: --downlink: 10KBps"),
                cli::StringFlag("qps", "qps threshold. Example: --qps: 100qps"),
                cli::StringFlag("via", "via email or mobile")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
