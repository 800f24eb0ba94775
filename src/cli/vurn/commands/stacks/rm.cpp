/*
 * Deletes the named stacks one by one, each after a lookup and, unless forced, a confirmation.
 * Lookup, question and deletion are finished for one stack before the next is touched.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/stacks/stacks.h"
#include "cli/vurn/frame/completion/platform_sources.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/confirm.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdStacksRm(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "rm",
      .usage = "remove stacks",
      .args_usage = "STACK [STACK...]",
      .flags = {cli::BoolFlag("f, force", "delete without confirmation")},
      .action = WrapAction(v, StacksRm, PlatformCompleter<StackSuggestions>(v, {"rm"})),
  });
}

Err StacksRm(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, StacksRmArgs args) {
  for (const std::string& stack : args.Stacks.value_or(std::vector<std::string>{})) {
    // The lookup comes before the question, so nobody is asked to confirm a stack that cannot be
    // read. The real error goes only to the debug log.
    if (auto info = client->GetStack(context::Background(), stack); !info) {
      v.Logger->Debug("get stack", {{"stack", stack}, {"error", ErrText(info.error())}});
      return errors::Wrap(errors::ErrNotFound, "fail to delete stack");
    }
    if (!args.Force) {
      auto typed =
          ConfirmByRetyping(v, "type your stack name '" + stack + "' for confirmation: ", stack);
      // Two outcomes are kept apart: the question itself failed, or it was answered with a
      // different name.
      if (!typed) return errors::Wrap(typed.error(), "fail to delete stack");
      if (!*typed) return errors::Wrap(errors::ErrConfirmationNotMatch, "fail to delete stack");
    }
    if (Err e = client->DeleteStack(context::Background(), stack)) {
      return errors::Wrap(e, "fail to delete stack");
    }
  }
  return nullptr;
}

}  // namespace vurn
