#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdAlerts(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "alert",
      .usage = "subcommands to manage alert",
      .subcommands = {CmdAlertMethods(v), CmdAlertMaps(v), CmdAlertServices(v),
                      CmdAlertContainers(v)},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
