/*
 * Updates a contact method by first reading the stored one and filling in each field the user left
 * out, then sending title, email and mobile together. It ends with a confirmation and a one-row
 * table of the method the API returned.
 */
#include <tuple>

#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "context/context.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdAlertMethodUpdate(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "update-method",
      .usage = "update contact method.",
      .args_usage = "<ID>",
      .flags = {cli::StringFlag("title", "Title of contact method"),
                cli::StringFlag("mobile", "Mobile number to contact"),
                cli::StringFlag("email", "email to contact"),
                cli::BoolFlag("no-header", "return alert method without header")},
      .action = WrapAction(v, AlertMethodUpdate),
  });
}

Err AlertMethodUpdate(Vurn& v, AppRef appClient, AlertMethodUpdateArgs args) {
  constexpr char kFailed[] = "Failed to update alert method";
  auto stored = appClient->GetAlertMethod(context::Background(), args.Id);
  if (!stored) return errors::Wrap(stored.error(), kFailed);
  // An empty flag keeps the stored value, and says so with its bare word.
  const std::tuple<std::string*, const std::string*, const char*> fields[] = {
      {&args.Title, &stored->Name, "title"},
      {&args.Email, &stored->Email, "email"},
      {&args.Mobile, &stored->Mobile, "mobile"},
  };
  // The pointers lead into args, the handler's own copy, so filling a field here changes what the
  // update below sends. With only a mobile given, the loop writes "title" and "email" and leaves
  // the mobile alone.
  for (const auto& [given, kept, word] : fields) {
    // Empty means not given, so an empty flag value cannot clear a stored field.
    if (!given->empty()) continue;
    *given = *kept;
    // A failed print ends the command before the update is sent.
    if (Err e = alerts::WriteLine(v, word, kFailed)) return e;
  }
  // Nationality and code go empty, whatever is stored; the API decides what that means.
  auto method = appClient->UpdateAlertMethod(
      context::Background(), args.Id,
      {.Name = args.Title, .Email = args.Email, .Mobile = args.Mobile});
  if (!method) return errors::Wrap(method.error(), kFailed);
  // The update has already been made here; later errors concern the output alone.
  if (Err e = alerts::WriteLine(v, "update alert method successfully\n", kFailed)) return e;
  auto text = alerts::MethodTable(v, {*method}, args.NoHeader);
  if (!text) return errors::Wrap(text.error(), "failed to format alert method");
  return alerts::WriteLine(v, *text, "failed to format alert method");
}

}  // namespace vurn
