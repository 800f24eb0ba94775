/*
 * Builds the "subtract-method" command for map alerts, taking the arguments of "append-method" but
 * no "via" flag.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdMapsSubtractAlertMethod(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "subtract-method",
      .usage = "Subtract alert method from MAP alert",
      .args_usage = "<LEVEL> <AP> <METHOD ID>",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
