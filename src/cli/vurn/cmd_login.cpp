/*
 * Builds the `login` command, whose flags cover access with a key pair, access with account and
 * password, and switching between stored credentials or apps.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdLogin(Vurn& v) {
  // The account and password flags pass true as a fourth argument; the empty string before it is
  // needed only to reach that position.
  return std::make_shared<cli::Command>(cli::Command{
      .name = "login",
      .usage = "login with ZARVO account/keys",
      .flags = {cli::StringFlag("ak", "ZARVO access key"),
                cli::StringFlag("sk", "ZARVO secret key paired with access key"),
                cli::StringFlag("a, account", "ZARVO login account", "", true),
                cli::StringFlag("p, password", "ZARVO login password paired with account", "",
                                true),
                cli::StringFlag("ast, apps-switch-to", "switch to certain app after login/switch"),
                cli::BoolFlag("s, switch", "switch current login credential interactively"),
                cli::StringFlag("st, switch-to",
                                "switch to specific login credential, --switch-to=<appUri>")},
      .action = WrapAction(v, kNeedsConfig),
  });
}

}  // namespace vurn
