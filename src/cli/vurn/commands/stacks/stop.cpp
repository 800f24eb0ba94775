/*
 * Defines the `stop` subcommand, which passes the stack's name to the platform in a single call.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/stacks/stacks.h"
#include "cli/vurn/frame/invoker.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdStacksStop(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "stop",
      .usage = "stop stack",
      .action = WrapAction(v, StacksStop),
  });
}

// Nothing is asked or printed before the stack is stopped, so Vurn stays unnamed here.
Err StacksStop(Vurn&, std::shared_ptr<vurnsdk::VelkClient> client, StacksStopArgs args) {
  if (Err e = client->StopStack(context::Background(), args.Stack)) {
    return errors::Wrap(e, "fail to stop stack");
  }
  return nullptr;
}

}  // namespace vurn
