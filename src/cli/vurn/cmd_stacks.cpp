/*
 * Builds the `stacks` command and the tree below it: each subcommand's builder is called with the
 * same Vurn. The parent also has an action of its own.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdStacks(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "stacks",
      .usage = "list stacks; provide a set of subcommands to manage stacks",
      .flags = {cli::BoolFlag("no-header", "list services without header")},
      .subcommands = {CmdStacksRm(v), CmdStacksExport(v), CmdStacksRun(v), CmdStacksInspect(v),
                      CmdStacksStart(v), CmdStacksStop(v)},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
