/*
 * Defines the `start` subcommand, which passes the stack's name to the platform in a single call.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/stacks/stacks.h"
#include "cli/vurn/frame/invoker.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdStacksStart(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "start",
      .usage = "start stack",
      .action = WrapAction(v, StacksStart),
  });
}

// Vurn is unnamed because success prints nothing; only the returned error tells the outcome.
Err StacksStart(Vurn&, std::shared_ptr<vurnsdk::VelkClient> client, StacksStartArgs args) {
  if (Err e = client->StartStack(context::Background(), args.Stack)) {
    return errors::Wrap(e, "fail to start stack");
  }
  return nullptr;
}

}  // namespace vurn
