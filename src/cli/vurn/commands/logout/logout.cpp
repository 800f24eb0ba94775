/*
 * Builds the command and carries it out: one flag decides between resetting the whole
 * configuration and removing the record of whichever account is current at that moment.
 */
#include "cli/vurn/commands/logout/logout.h"

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"

namespace vurn {

cli::CommandPtr CmdLogout(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "logout",
      .usage = "logout current account",
      .flags = {cli::BoolFlag("all", "logout all accounts")},
      .action = WrapAction(v, Logout),
  });
}

Err Logout(Vurn&, std::shared_ptr<ConfigAPI> config, LogoutArgs args) {
  if (args.All) return config->initConfig();
  return config->LogoutRootApp(config->GetCurrentRootApp());
}

}  // namespace vurn
