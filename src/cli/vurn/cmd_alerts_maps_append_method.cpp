/*
 * Builds the "append-method" command for map alerts, whose usage names a level, an access point
 * and a method ID.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdMapsAppendAlertMethod(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "append-method",
      .usage = "Append alert method to MAP alert",
      .args_usage = "<LEVEL> <AP> <METHOD ID>",
      .flags = {cli::StringFlag("via", "via email or mobile")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
