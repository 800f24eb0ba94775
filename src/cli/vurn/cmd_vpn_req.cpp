/*
 * Builds the `req` command for a request given as a URL plus flags for method, body and output.
 * Its action is made from kNeedsVpn, where the service and stack commands that take such a value
 * use kNeedsPlatform.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdVpnReq(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "req",
      .usage = "do request through vpn",
      .args_usage = "URL",
      .flags = {cli::StringFlag("X, request", "--request COMMAND, Specify request command to use"),
                cli::StringFlag("d, data", "--data DATA, HTTP POST data (H)"),
                cli::BoolFlag("v, verbose",
                              "--verbose, Make the operation a little more talkative"),
                cli::BoolFlag(
                    "disable-auto-format",
                    "always show raw response instead of auto format, e.g. application/json")},
      .action = WrapAction(v, kNeedsVpn),
  });
}

}  // namespace vurn
