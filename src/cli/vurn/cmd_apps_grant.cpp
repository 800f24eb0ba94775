/*
 * Builds the `grant` command, which takes the app first and the user name second, as `revoke`
 * does.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdAppsGrant(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "grant",
      .usage = "granted app access to user",
      .args_usage = "APP USERNAME",
      .action = WrapAction(v, kNeedsAccount),
  });
}

}  // namespace vurn
