/*
 * Changes the settings of one existing network access point and supplies completion for the
 * command. The reference is classified, turned into a query and resolved to a record before the
 * update goes out under that record's ApID. A service reference is refused at once, and a failed
 * step returns before the success line is written.
 */
#include <memory>
#include <string>
#include <vector>

#include "cli/utils/suggestions/suggestions.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/maps/entries.h"
#include "cli/vurn/commands/maps/maps.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/aps/aps.h"
#include "cli/vurn/shared/flags.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"

namespace vurn {

namespace {

bool CompleteMapsUpdate(Vurn& v, cli::Context& ctx) {
  SuggestionsMap m;
  AddApSettingSuggestions(m);
  return AutoCompleteWithSuggestionsMap(v.cmdArgs, ctx, m);
}

}  // namespace

// The completion lambda holds v by reference, so v must outlive the returned command.
cli::CommandPtr CmdMapsUpdate(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "update",
      .usage = "update unit type of network access point",
      .args_usage = "AP",
      .flags = Joined({cli::StringFlag("unit-type", "New unit type of network access point"),
                       cli::StringFlag("title", "New title of network access point")},
                      ApAccessFlags()),
      .action =
          WrapAction(v, MapsUpdate, [&v](cli::Context& ctx) { return CompleteMapsUpdate(v, ctx); }),
  });
}

Err MapsUpdate(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
               MapsUpdateArgs args) {
  const ApEntryKind kind = ParseApEntry(args.ApEntry);
  if (kind == ApEntryKind::kService) return errors::New("Invalid network access point entry");
  // Only a domain needs it; unreadable, every domain reference is cut.
  const std::string suffix = kind == ApEntryKind::kDomain
                                 ? getSysDomainSuffix(*rootAppClient, *appClient).value_or("")
                                 : "";
  // A reference that QueryOf refuses ends the command before RunQuery. Its error goes back
  // unwrapped, whereas one from RunQuery gets a prefix.
  auto query = QueryOf(args.ApEntry, kind, suffix, DomainTest::kEndsWith);
  if (!query) return query.error();
  auto ap = RunQuery(*client, *query);
  if (!ap) return errors::Wrap(ap.error(), "Failed to get network access point");
  // The unit type is upper-cased, so bw_1m and BW_1M are sent alike; the other fields are taken
  // from args unchanged.
  const vurnsdk::SetApDescArgs body{.UnitType = UpperAscii(args.UnitType),
                                    .Title = args.Title,
                                    .Bandwidth = args.Bandwidth,
                                    .RequireAuth = args.RequireAuth,
                                    .UIDWhiteList = args.UidWhitelist,
                                    .UIDBlackList = args.UidBlacklist};
  if (Err e = client->UpdateAp(context::Background(), std::to_string(ap->ApID), body)) {
    return errors::Wrap(e, "Failed to update AP");
  }
  return WriteOut(v, "Desciption of " + args.ApEntry + " successfully updated\n");
}

}  // namespace vurn
