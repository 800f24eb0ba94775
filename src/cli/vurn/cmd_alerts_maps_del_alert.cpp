/*
 * Builds the "del-alert" command for maps, where a level and an access point together select the
 * alert.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdMapsDelAlert(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "del-alert",
      .usage = "Delete MAP Alert",
      .args_usage = "<LEVEL> <AP>",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
