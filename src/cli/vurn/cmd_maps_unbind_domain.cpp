/*
 * Builds the `unbind-domain` command, which takes the same two positional arguments as
 * `bind-domain`; its action wraps kNeedsPlatform.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdMapsUnbindDomain(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "unbind-domain",
      .usage = "Unbind user custom domain.",
      .args_usage = "<APID>|<DOMAIN> <CUSTOM DOMAIN>",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
