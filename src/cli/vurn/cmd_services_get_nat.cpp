/*
 * Builds the `get-nat` command for one or more services, with a switch to leave out the header;
 * its action wraps kNeedsPlatform.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdServicesGetNat(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "get-nat",
      .usage = "Get outward NAT IP of services",
      .description = "SERVICE name of service",
      .args_usage = "SERVICE [SERVICE...]",
      .flags = {cli::BoolFlag("no-header", "list NAT ips of services without header")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
