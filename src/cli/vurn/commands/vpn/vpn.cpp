/*
 * Defines the `vpn` command, which carries `req` as its subcommand and whose own handler does
 * nothing but succeed once its arguments could be supplied.
 */
#include "cli/vurn/commands/vpn/vpn.h"

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"

namespace vurn {

cli::CommandPtr CmdVpn(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "vpn",
      .usage = "use vpn to visit internal ip/domain not yet exposed",
      .subcommands = {CmdVpnReq(v)},
      .action = WrapAction(v, Vpn),
  });
}

Err Vpn(Vurn&, std::shared_ptr<vurnsdk::VelkClient>, VpnArgs) { return nullptr; }

}  // namespace vurn
