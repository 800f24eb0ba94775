/*
 * Builds the `logout` command, which concerns the current account unless the `all` switch asks for
 * every account.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdLogout(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "logout",
      .usage = "logout current account",
      .flags = {cli::BoolFlag("all", "logout all accounts")},
      .action = WrapAction(v, kNeedsConfig),
  });
}

}  // namespace vurn
