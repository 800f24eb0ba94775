/*
 * Builds the `release-port` command, which names its targets as AP:PORT pairs and has no flags;
 * its action wraps kNeedsPlatform.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdMapsReleasePort(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "release-port",
      .usage = "Stop listening on one or more ports of network access points",
      .args_usage = "AP:PORT [AP:PORT...] the access point and port to stop listening",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
