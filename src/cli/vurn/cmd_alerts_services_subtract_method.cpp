/*
 * Builds the `subtract-method` command; its help text keeps the level and service order of
 * `del-alert` and adds the method ID last.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdServicesSubtractAlertMethod(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "subtract-method",
      .usage = "Subtract alert method from service alert",
      .args_usage = "<LEVEL> <SERVICE> <METHOD ID>",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
