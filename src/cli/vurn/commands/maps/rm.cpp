/*
 * Deletes access points one by one, given by id, IP or domain. Each entry is first reduced to a
 * numeric id, then confirmed unless force is set, then deleted, before the next entry is looked
 * at. A service reference is refused when its turn comes, so entries ahead of it have already been
 * processed.
 */
#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/maps/entries.h"
#include "cli/vurn/commands/maps/maps.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/aps/aps.h"
#include "cli/vurn/shared/output/confirm.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdMapsRm(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "rm",
      .usage = "Remove network access points",
      .args_usage = "AP [AP...] entries of network access points",
      .flags = {cli::BoolFlag("f, force", "delete without confirmation")},
      .action = WrapAction(v, MapsRm),
  });
}

Err MapsRm(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
           MapsRmArgs args) {
  constexpr char kFailed[] = "Failed to delete network access point";
  // Shared by all entries so that the system domain suffix is read at the first domain and reused
  // for later ones; ids and IPs never need it.
  std::string suffix;
  for (const std::string& entry : args.ApEntries.value_or(std::vector<std::string>{})) {
    const ApEntryKind kind = ParseApEntry(entry);
    int64_t id = 0;
    if (kind == ApEntryKind::kService) {
      return errors::New("Failed to delete network access point, cannot get AP entry");
    }
    if (kind == ApEntryKind::kId) {
      // The result is dereferenced without a check, which relies on kId being given only to text
      // that ParseDecimal accepts.
      id = *ParseDecimal(entry);  // 007 deletes 7: no lookup for an id
    } else {
      if (kind == ApEntryKind::kDomain && suffix.empty()) {
        auto s = getSysDomainSuffix(*rootAppClient, *appClient);
        // Here a suffix that cannot be read stops the command instead of falling back to an empty
        // one.
        if (!s) return errors::Wrap(s.error(), kFailed);
        suffix = *s;
      }
      auto query = QueryOf(entry, kind, suffix, DomainTest::kContains);
      if (!query) return errors::Wrap(query.error(), kFailed);
      auto ap = RunQuery(*client, *query);
      if (!ap) return errors::Wrap(ap.error(), kFailed);
      id = ap->ApID;
    }
    if (!args.Force) {
      // The user must repeat the entry as it was typed on the command line, not the id it was
      // resolved to.
      auto typed = ConfirmByRetyping(
          v, "type your AP entry '" + entry + "' again for confirmation: ", entry);
      if (!typed) return errors::Wrap(typed.error(), "fail to delete network access point");
      // A mismatch ends the whole command, so the remaining entries are not tried.
      if (!*typed) {
        return errors::Wrap(errors::ErrConfirmationNotMatch, "fail to delete network access point");
      }
    }
    if (Err e = client->DeleteAp(context::Background(), std::to_string(id))) {
      return errors::Wrap(e, kFailed);
    }
  }
  return nullptr;
}

}  // namespace vurn
