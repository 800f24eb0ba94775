/*
 * Creates a contact method from an email and optional title and mobile, then prints a confirmation
 * and a one-row table of what the API returned. The fields go to the API as typed, with no format
 * check here.
 */
#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "context/context.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdAlertMethodAdd(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "add-method",
      .usage = "add contact method.",
      .args_usage = "<CONTACT EMAIL>",
      .flags = {cli::StringFlag("title", "Title of contact method"),
                cli::StringFlag("mobile", "Mobile number to contact"),
                cli::BoolFlag("no-header", "return alert method without header")},
      .action = WrapAction(v, AlertMethodAdd),
  });
}

Err AlertMethodAdd(Vurn& v, AppRef appClient, AlertMethodAddArgs args) {
  auto method = appClient->CreateAlertMethod(
      context::Background(), {.Name = args.Title, .Email = args.Email, .Mobile = args.Mobile});
  if (!method) return errors::Wrap(method.error(), "Failed to create alert method");
  // The method exists from here on, so a later error concerns only the output and does not undo
  // the creation.
  if (Err e = alerts::WriteLine(v, "Add alert method successfully\n",
                                "failed to format alert method")) {
    return e;
  }
  // Built from the API's reply and not from the arguments, so the row shows the id the user needs
  // for rules.
  auto text = alerts::MethodTable(v, {*method}, args.NoHeader);
  if (!text) return errors::Wrap(text.error(), "failed to format alert method");
  return alerts::WriteLine(v, *text, "failed to format alert method");
}

}  // namespace vurn
