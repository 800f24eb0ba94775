/*
 * Builds the `ssh` command, whose argument text allows an optional `--` between the container and
 * the command to run.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdSsh(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "ssh",
      .usage = "login container",
      .args_usage = "CONTAINER [--] [COMMAND [ARG...]]",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
