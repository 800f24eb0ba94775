/*
 * Builds the "append-method" command for container alerts, which names its target by level,
 * container IP and method ID, with an optional "via".
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdContainersAppendAlertMethod(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "append-method",
      .usage = "Append alert method to container alert",
      .args_usage = "<LEVEL> <CONTAINER IP> <METHOD ID>",
      .flags = {cli::StringFlag("via", "via email or mobile")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
