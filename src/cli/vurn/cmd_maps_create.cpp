/*
 * Builds the `create` command for access points, whose MAP_TYPE argument selects an internal IP, a
 * public IP or a domain; its action wraps kNeedsPlatform.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/cmd_flags.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdMapsCreate(Vurn& v) {
  // Designated initializers must follow the member order of cli::Command, and members left out
  // keep their defaults. Joined puts the flags of this command ahead of the ApAccessFlags set,
  // which `update` also uses, so a change to that set reaches both commands.
  return std::make_shared<cli::Command>(cli::Command{
      .name = "create",
      .usage = "create a new network access point",
      .description = "options for MAP_TYPE are 'internal_ip', 'public_ip' and 'domain'",
      .args_usage = "MAP_TYPE",
      .flags =
          Joined({cli::StringFlag("p, ports",
                                  "specification of listening ports when create access point. e.g. "
                                  "'listen=80,backendPort=8000,backends=svc1'"),
                  cli::StringFlag("provider", "provider of public IP"),
                  cli::StringFlag("unit-type", "Unit type of public IP, example: BW_1M"),
                  cli::StringFlag("host", "internal hostname of the AP for others to refer to"),
                  cli::StringFlag("title", "title of new AP")},
                 ApAccessFlags()),
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
