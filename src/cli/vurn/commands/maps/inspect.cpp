/*
 * Turns each reference given to the inspect subcommand into a full access point record and prints
 * the records as indented JSON. The handler collects every record before it encodes and encodes
 * before it writes, so one reference that cannot be resolved ends the command even when earlier
 * ones were found.
 */
#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/maps/entries.h"
#include "cli/vurn/commands/maps/maps.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/aps/aps.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"
#include "json/record.h"

namespace vurn {

cli::CommandPtr CmdMapsInspect(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "inspect",
      .usage = "show details of a network access point",
      .args_usage = "AP|SERVICE [AP|SERVICE]...",
      .action = WrapAction(v, MapsInspect),
  });
}

Err MapsInspect(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                MapsInspectArgs args) {
  // Read once whatever the references; unreadable, every domain is cut.
  const std::string suffix = getSysDomainSuffix(*rootAppClient, *appClient).value_or("");
  const std::vector<std::string> entries = args.MapEntries.value_or(std::vector<std::string>{});
  std::vector<vurnsdk::FullApInfo> found;
  for (const std::string& entry : entries) {
    auto ap = LookupAp(*client, entry, ParseApEntry(entry), suffix, DomainTest::kEndsWith);
    if (!ap) return ap.error();
    found.push_back(std::move(*ap));
  }
  const json::DumpOptions opt{.indent = 4, .escape_html = true};
  // The shape follows the number of references, not of distinct access points: one reference gives
  // a bare object, while the same one typed twice gives an array of two records.
  auto text = found.size() == 1 ? json::Encode(found[0], opt) : json::Encode(found, opt);
  if (!text) {
    return errors::Wrap(text.error(), "Failed to encode info of network access point into json");
  }
  return WriteOut(v, *text + "\n");
}

}  // namespace vurn
