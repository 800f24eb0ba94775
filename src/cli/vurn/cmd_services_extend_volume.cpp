/*
 * Builds the `extend-volume` command, which takes a service and a NAME=TARGET_SIZE pair; its
 * action wraps kNeedsPlatform.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdServicesExtendVolume(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "extend-volume",
      .usage = "extend volume of service",
      .args_usage = "SERVICE NAME=TARGET_SIZE",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
