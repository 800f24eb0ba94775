/*
 * Builds the `health-check` command, whose action wraps kNeedsPlatform. Going by its help, "AP:80"
 * asks about one listening port, while a bare "AP" covers all of them.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdMapsHealthCheck(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "health-check",
      .usage =
          "Check health status of backend containers of a listening port of a network access point",
      .description = "check all listening ports of AP when PORT is not specified",
      .args_usage = "AP[:PORT] [AP[:PORT]]...",
      .flags = {cli::BoolFlag("no-header", "list results of health check without header")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
