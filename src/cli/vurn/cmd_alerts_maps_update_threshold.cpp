/*
 * Builds the "update-threshold" command for maps, with the three threshold flags of "set-alert"
 * for maps and "total-update" in place of "via". The thresholds are string flags, since their
 * values carry units such as "20MBps".
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdMapsUpdateAlertThreshold(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "update-threshold",
      .usage = "update threshold to MAP alert",
      .args_usage = "<LEVEL> <AP>",
      .flags = {cli::StringFlag("uplink", "uplink threshold. Example: --uplink: 20MBps"),
                cli::StringFlag("downlink", "downlink threshold. Example: --downlink: 10KBps"),
                cli::StringFlag("qps", "qps threshold. Example: --qps: 100qps"),
                cli::BoolFlag("total-update", "totally update the uplink, downlink, qps field")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
