/*
 * Builds the `run` command, which declares both a stack argument and a `from-file` flag for the
 * YAML spec.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdStacksRun(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "run",
      .usage = "run stack from file",
      .args_usage = "STACK",
      .flags = {cli::StringFlag("f, from-file", "read spec from .yaml/.yml file")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
