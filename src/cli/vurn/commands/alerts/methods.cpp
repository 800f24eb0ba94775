/*
 * Lists the application's contact methods as a table and attaches the subcommands that add, update
 * and remove them. The handler needs only the application client, since contact methods belong to
 * the application and the alert rules refer to them by id.
 */
#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "context/context.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdAlertMethods(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "methods",
      .usage = "list contact methods.",
      .flags = {cli::BoolFlag("no-header", "return alert method without header")},
      .subcommands = {CmdAlertMethodAdd(v), CmdAlertMethodUpdate(v), CmdAlertMethodRemove(v)},
      .action = WrapAction(v, AlertMethods),
  });
}

Err AlertMethods(Vurn& v, AppRef appClient, AlertMethodsArgs args) {
  auto methods = appClient->ListAlertMethods(context::Background());
  if (!methods) return errors::Wrap(methods.error(), "fail to list alert methods");
  // Rendered to text in full before printing, so a table error leaves no partial output.
  auto text = alerts::MethodTable(v, *methods, args.NoHeader);
  if (!text) return errors::Wrap(text.error(), "failed to list alert methods");
  return alerts::WriteLine(v, *text, "failed to list alert methods");
}

}  // namespace vurn
