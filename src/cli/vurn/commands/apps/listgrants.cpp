/*
 * Fetches the login's grants and renders them as a table of app and user. The request names no
 * app, so narrowing to one app happens here, on the full answer.
 */
#include "cli/utils/table/table.h"
#include "cli/vurn/commands/apps/apps.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdListGrants(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "listgrants",
      .usage = "list apps you granted to others",
      .action = WrapAction(v, ListGrants),
  });
}

Err ListGrants(Vurn& v, std::shared_ptr<ConfigAPI>, std::shared_ptr<RootAppAPI> appClient,
               AppsListGrantArgs args) {
  auto grants = appClient->ListGrants(context::Background());
  if (!grants) return errors::Wrap(grants.error(), "fail to list grants");
  auto t = table::NewTable({"appuri", "user"}, v.Term);
  for (const vurnsdk::GrantInfo& g : *grants) {
    // An empty AppURI keeps every grant. Otherwise the match is exact, so "web" does not find
    // "acme.web"; with no match the table is still rendered, just without rows.
    if (args.AppURI.empty() || g.AppURI == args.AppURI) (void)t->Append({g.AppURI, g.Account});
  }
  auto text = t->Render({});
  if (!text) return errors::Wrap(text.error(), "fail to list grants");
  if (Err e = WriteOut(v, *text)) return errors::Wrap(e, "fail to list grants");
  return nullptr;
}

}  // namespace vurn
