/*
 * Binds a custom domain to an access point. The entry, an id or a domain, is resolved to a record
 * by LookupDomainHolder, since the publish call takes the numeric id as text.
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

cli::CommandPtr CmdMapsBindDomain(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "bind-domain",
      .usage = "Bind user custom domain.",
      .args_usage = "<APID>|<DOMAIN> <CUSTOM DOMAIN>",
      .action = WrapAction(v, MapsBindDomain),
  });
}

Err MapsBindDomain(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                   MapsBindDomainArgs args) {
  auto ap = LookupDomainHolder(*client, *rootAppClient, *appClient, args.ApEntry);
  if (!ap) return ap.error();
  if (Err e = client->PublishUserDomain(context::Background(), std::to_string(ap->ApID),
                                        {.UserDomain = args.Domain})) {
    return errors::Wrap(e, "Failed to bind user domain");
  }
  // The message repeats the entry as it was typed, not the resolved id, and is reached only once
  // publishing returned no error.
  return WriteOut(v, "Add user domain " + args.Domain + " to " + args.ApEntry + " successfully.\n");
}

}  // namespace vurn
