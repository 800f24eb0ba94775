/*
 * Builds the `del-alert` command, whose help text puts the alert level before the service name.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdServicesDelAlert(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "del-alert",
      .usage = "Delete Service Alert",
      .args_usage = "<LEVEL> <SERVICE>",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
