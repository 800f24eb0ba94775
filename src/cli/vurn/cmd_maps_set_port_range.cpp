/*
 * Builds the `set-port-range` command, which applies one set of options to whole ranges of
 * listening ports; its action wraps kNeedsPlatform.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

// The short name `p` stands for `proto` here, while `set-port` gives it to `proxy-opts`, so
// options can't be copied between the two commands unchecked.
cli::CommandPtr CmdMapsSetPortRange(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "set-port-range",
      .usage = "Set a range of listening port of a network access point",
      .description = "AP: ID or IP of network access point; FROMPORT, TOPORT: starting and ending "
                     "port of the range",
      .args_usage = "AP:FROMPORT-TOPORT,[FROMPORT-TOPORT]...",
      .flags = {cli::StringFlag("b, backends", "backend services of the listening ports"),
                cli::StringFlag("p, proto", "protocol used for listening ports"),
                cli::IntFlag("sto, session-timeout",
                             "Session timeout in seconds, -1 to disable session")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
