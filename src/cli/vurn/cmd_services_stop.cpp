#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdServicesStop(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "stop",
      .usage = "stop service",
      .args_usage = "SERVICE",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
