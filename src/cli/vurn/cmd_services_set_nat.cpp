#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdServicesSetNat(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "set-nat",
      .usage = "set outgoing NAT IP address used by the containers in the service",
      .description = "[STACK/SEREVICE]: service name",
      .args_usage = "[STACK/]SERVICE --ip <NatIp>",
      .flags = {cli::StringFlag("ip", "outgoing NAT IP address, use 0.0.0.0 to unset NAT IP")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
