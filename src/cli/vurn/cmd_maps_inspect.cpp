/*
 * Builds the `inspect` command for one or more access points or services, without flags; its
 * action wraps kNeedsPlatform.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdMapsInspect(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "inspect",
      .usage = "show details of a network access point",
      .args_usage = "AP|SERVICE [AP|SERVICE]...",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
