/*
 * Builds the `set-port` command, which describes a single listening port of an access point
 * through its flags; its action wraps kNeedsPlatform.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

// In `backends`, "svc1@100|stack2/svc2@50" names svc1 with weight 100 and svc2 of stack2 with
// weight 50; the "|" has to be quoted in a shell. The short name `p` means `proxy-opts` here but
// `proto` in `set-port-range`.
cli::CommandPtr CmdMapsSetPort(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "set-port",
      .usage = "Set listening port of a network access point",
      .description = "AP is id, ip or domain of network access point; PORT is the listening port",
      .args_usage = "AP:PORT",
      .flags = {cli::IntFlag("bport, backend-port",
                             "backend port according to the port, use the same port if empty"),
                cli::StringFlag("proto", "protocol used for the port"),
                cli::StringFlag("b, backends",
                                "backend services of the port, [STACK/]SERVICE[@WEIGHT] separated "
                                "by '|', e.g. 'svc1@100|stack2/svc2@50'"),
                cli::IntFlag("sto, session-timeout",
                             "Session timeout in seconds, -1 to disable session"),
                cli::StringFlag("p, proxy-opts", "set proxy options"),
                cli::StringFlag("hc, health-check", "set health check options"),
                cli::BoolFlag("clear-backends", "unbind all backend services of the port")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
