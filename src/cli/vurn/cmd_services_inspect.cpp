/*
 * Builds the `inspect` command for one or more services, without flags; its action wraps
 * kNeedsPlatform.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdServicesInspect(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "inspect",
      .usage = "inspect services",
      .args_usage = "SERVICE [SERVICE...]",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
