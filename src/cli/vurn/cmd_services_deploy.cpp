/*
 * Builds the `deploy` command for one service; its action wraps kNeedsPlatform. `partial` carries
 * a text value, while `complete` and `rollback` are plain switches that, by their help, both end
 * the manual deploy state, in opposite directions.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdServicesDeploy(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "deploy",
      .usage = "deploy service",
      .args_usage = "SERVICE",
      .flags = {cli::StringFlag("partial", "update instances of service partially"),
                cli::BoolFlag("complete",
                              "complete deployment, update all instances to latest version, quit "
                              "manual deploy state."),
                cli::BoolFlag("rollback",
                              "rollack deployment, rollback all instances to previous version, "
                              "quit manual deploy state.")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
