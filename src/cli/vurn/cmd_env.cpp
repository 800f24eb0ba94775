/*
 * Builds the `env` command for shell set-up scripts such as autocompletion, with one switch that
 * adapts them to zsh.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdEnv(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "env",
      .usage =
          "env scripts to enable some awesome features, e.g. shell autocomplete. (experimental)",
      .flags = {cli::BoolFlag("zsh", "adapt to zsh")},
      .action = WrapAction(v, NotImplemented),
  });
}

}  // namespace vurn
