/*
 * Builds the `export` command; its one flag, `output`, is described as replacing stdout with a
 * file as the destination.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdStacksExport(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "export",
      .usage = "export stack sepc",
      .flags = {cli::StringFlag("o, output", "Write output to <file> instead of stdout.")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
