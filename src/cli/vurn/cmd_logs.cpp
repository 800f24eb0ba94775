/*
 * Builds the `logs` command, a parent for `search` and `tail` whose own action only prints help.
 */
#include "cli/vurn/cmd_logs.h"

#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdLogs(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "logs",
      .usage = "provide a set of subcommands to query logs",
      .subcommands = {CmdLogsSearch(v), CmdLogsTail(v)},
      .action = WrapAction(v, Logs),
  });
}

// Takes the cli::Context because the help is drawn from it; the client and arguments are ignored,
// and the result is success.
Err Logs(Vurn&, cli::Context& ctx, std::shared_ptr<vurnsdk::VelkClient>, LogsArgs) {
  cli::ShowSubcommandHelp(ctx);
  return nullptr;
}

}  // namespace vurn
