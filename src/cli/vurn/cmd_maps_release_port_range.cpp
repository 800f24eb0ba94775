/*
 * Builds the `release-port-range` command, which takes one range such as "AP:8000-8010" and has no
 * flags; its action wraps kNeedsPlatform.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdMapsReleasePortRange(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "release-port-range",
      .usage = "release a range of listening ports which is already set",
      .description = "AP: ID or IP of network access point; FROMPORT, TOPORT: starting and ending "
                     "port of the range",
      .args_usage = "AP:FROMPORT-TOPORT",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
