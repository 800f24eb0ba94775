/*
 * Builds the `info` command, which shows the current login credential and defines no flags.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdInfo(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "info",
      .usage = "show current login credential",
      .action = WrapAction(v, kNeedsConfig),
  });
}

}  // namespace vurn
