/*
 * Declares `ip-providers` and its handler, which fetches the public IP providers and prints them
 * as a one-column table.
 */
#include <string>

#include "cli/utils/errors/errors.h"
#include "cli/utils/table/table.h"
#include "cli/vurn/aps/aps.h"
#include "cli/vurn/cmd.h"
#include "cli/vurn/cmd_maps.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdMapsIPProviders(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "ip-providers",
      .usage = "show all available public IP providers",
      .flags = {cli::BoolFlag("no-header", "list network access points without header")},
      .action = WrapActionCheckArgsNum(v, MapsIPProviders, nullptr, 0),
  });
}

// The table is rendered to text in full before WriteOut, so a failed listing or rendering returns
// its error with nothing printed. The call uses a background context and so has no deadline.
Err MapsIPProviders(Vurn& v, VelkClientRef client, MapsIPProvidersArgs args) {
  auto providers = client->ListProviders(context::Background());
  if (!providers) return errors::Wrap(providers.error(), "Failed to list providers");
  auto t = table::NewTable({"PROVIDER"}, v.Term);
  for (const std::string& p : *providers) t->Append({p});
  auto text = t->Render({.NoHeader = args.NoHeader});
  if (!text) return text.error();
  return WriteOut(v, *text);
}

}  // namespace vurn
