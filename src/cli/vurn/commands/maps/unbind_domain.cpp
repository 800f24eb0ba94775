/*
 * Detaches a custom domain from a network access point. LookupDomainHolder resolves the first
 * argument to a record, whose numeric ApID then goes as text to UnpublishUserDomain together with
 * the domain to remove. A failed lookup returns its error as it is, while a failed removal gets a
 * prefix.
 */
#include <string>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/maps/entries.h"
#include "cli/vurn/commands/maps/maps.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/aps/aps.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdMapsUnbindDomain(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "unbind-domain",
      .usage = "Unbind user custom domain.",
      .args_usage = "<APID>|<DOMAIN> <CUSTOM DOMAIN>",
      .action = WrapAction(v, MapsUnbindDomain),
  });
}

Err MapsUnbindDomain(Vurn& v, RootAppRef rootAppClient, AppRef appClient, VelkClientRef client,
                     MapsUnbindDomainArgs args) {
  auto ap = LookupDomainHolder(*client, *rootAppClient, *appClient, args.ApEntry);
  if (!ap) return ap.error();
  if (Err e = client->UnpublishUserDomain(context::Background(), std::to_string(ap->ApID),
                                          {.UserDomain = args.Domain})) {
    return errors::Wrap(e, "Failed to remove user domain");
  }
  // Repeats ApEntry as the user typed it, not the id used in the call.
  return WriteOut(
      v, "Remove user domain " + args.Domain + " from " + args.ApEntry + " successfully.\n");
}

}  // namespace vurn
