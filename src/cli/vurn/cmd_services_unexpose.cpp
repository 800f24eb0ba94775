/*
 * Builds the `unexpose` command, which takes service and port as one `SERVICE:PORT` argument; its
 * action is made from kNeedsPlatform.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdServicesUnexpose(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "unexpose",
      .usage = "Unexpose a port of a service",
      .args_usage = "SERVICE:PORT service and port to unexpose",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
