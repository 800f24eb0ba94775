/*
 * Fetches the public IP providers with one platform call and prints them as a table, written in
 * one go once rendering has succeeded.
 */
#include <string>

#include "cli/utils/table/table.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/maps/maps.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/aps/aps.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdMapsIPProviders(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "ip-providers",
      .usage = "show all available public IP providers",
      .flags = {cli::BoolFlag("no-header", "list network access points without header")},
      .action = WrapActionCheckArgsNum(v, MapsIPProviders, nullptr, 0),
  });
}

Err MapsIPProviders(Vurn& v, VelkClientRef client, MapsIPProvidersArgs args) {
  auto providers = client->ListProviders(context::Background());
  if (!providers) return errors::Wrap(providers.error(), "Failed to list providers");
  auto t = table::NewTable({"PROVIDER"}, v.Term);
  // Each row holds a single cell to match the single PROVIDER column; an empty list adds no rows
  // and still renders the table instead of failing.
  for (const std::string& p : *providers) t->Append({p});
  auto text = t->Render({.NoHeader = args.NoHeader});
  if (!text) return text.error();
  return WriteOut(v, *text);
}

}  // namespace vurn
