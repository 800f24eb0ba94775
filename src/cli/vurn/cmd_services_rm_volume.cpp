/*
 * Builds the `rm-volume` command for one or more volumes of a single service, with `force` to skip
 * the confirmation; its action wraps kNeedsPlatform.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdServicesRmVolume(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "rm-volume",
      .usage = "rm volume of service",
      .args_usage = "SERVICE VOLUME [VOLUME...]",
      .flags = {cli::BoolFlag("f, force", "delete without confirmation")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
