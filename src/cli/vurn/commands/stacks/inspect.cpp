/*
 * Fetches one stack and prints the platform's record of it as indented JSON.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/stacks/stacks.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"
#include "json/record.h"

namespace vurn {

cli::CommandPtr CmdStacksInspect(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "inspect",
      .usage = "inspect stack sepc",
      .action = WrapAction(v, StacksInspect),
  });
}

Err StacksInspect(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, StacksInspectArgs args) {
  auto stack = client->GetStack(context::Background(), args.Stack);
  if (!stack) return errors::Wrap(stack.error(), "fail to inspect stack");
  // Encoding finishes before anything is written, so a failure here prints nothing. The line feed
  // is added below because the encoded text is used as it comes.
  auto text = json::Encode(*stack, 4);
  if (!text) return errors::Wrap(text.error(), "fail to inspect stack");
  if (Err e = WriteOut(v, *text + "\n")) return errors::Wrap(e, "fail to inspect stack");
  return nullptr;
}

}  // namespace vurn
