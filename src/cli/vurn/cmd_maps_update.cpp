/*
 * Builds the `update` command, which offers a new unit type and title plus the ApAccessFlags set
 * it shares with `create`; its action wraps kNeedsPlatform.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/cmd_flags.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdMapsUpdate(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "update",
      .usage = "update unit type of network access point",
      .args_usage = "AP",
      .flags = Joined({cli::StringFlag("unit-type", "New unit type of network access point"),
                       cli::StringFlag("title", "New title of network access point")},
                      ApAccessFlags()),
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
