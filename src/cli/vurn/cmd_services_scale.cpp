/*
 * Builds the `scale` command from fixed name and help texts; its action is WrapAction applied to
 * kNeedsPlatform, not to a handler.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdServicesScale(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "scale",
      .usage = "scale instance number of services",
      .args_usage = "SERVICE=TARGET_NUMBER [SERVICE=TARGET_NUMBER...]",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
