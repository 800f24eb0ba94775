/*
 * Groups the two log subcommands under one parent whose own action prints their help and reports
 * success, leaving the client and the arguments it is handed unused.
 */
#include "cli/vurn/commands/logs/logs.h"

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"

namespace vurn {

cli::CommandPtr CmdLogs(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "logs",
      .usage = "provide a set of subcommands to query logs",
      .subcommands = {CmdLogsSearch(v), CmdLogsTail(v)},
      .action = WrapAction(v, Logs),
  });
}

Err Logs(Vurn&, cli::Context& ctx, std::shared_ptr<vurnsdk::VelkClient>, LogsArgs) {
  cli::ShowSubcommandHelp(ctx);
  return nullptr;
}

}  // namespace vurn
