/*
 * Builds the `revoke` command, the counterpart of `grant`; keep the APP USERNAME order the same in
 * both.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdAppsRevoke(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "revoke",
      .usage = "revoke app access to user",
      .args_usage = "APP USERNAME",
      .action = WrapAction(v, kNeedsAccount),
  });
}

}  // namespace vurn
