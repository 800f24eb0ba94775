#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdMapsSetWeightRatio(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "set-weight-ratio",
      .usage = "set weight for some containers individually for a port of a network access point",
      .description = "RATIO in [0, 1]",
      .args_usage = "AP:PORT CONTAINER_IP=RATIO,[CONTAINER_IP=RATIO]...",
      .flags = {cli::BoolFlag("clear", "clear all container options")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
