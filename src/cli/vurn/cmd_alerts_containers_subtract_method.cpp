/*
 * Builds the "subtract-method" command for container alerts, with the same three arguments as
 * "append-method" but without its "via" flag.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdContainersSubtractAlertMethod(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "subtract-method",
      .usage = "Subtract alert method from container alert",
      .args_usage = "<LEVEL> <CONTAINER IP> <METHOD ID>",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
