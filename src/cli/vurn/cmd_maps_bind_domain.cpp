/*
 * Builds the `bind-domain` command, which takes two positional arguments and no flags; its action
 * wraps kNeedsPlatform, not a handler.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdMapsBindDomain(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "bind-domain",
      .usage = "Bind user custom domain.",
      .args_usage = "<APID>|<DOMAIN> <CUSTOM DOMAIN>",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
