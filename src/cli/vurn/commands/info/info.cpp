/*
 * Prints a single table row that joins the account, fetched from the API, with the current app and
 * region held in the local configuration. The account is asked for first, so a failed login check
 * ends the command before a table is built.
 */
#include "cli/vurn/commands/info/info.h"

#include "cli/utils/table/table.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"
#include "vurnsdk/account_records.h"

namespace vurn {

cli::CommandPtr CmdInfo(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "info",
      .usage = "show current login credential",
      .action = WrapAction(v, Info),
  });
}

Err Info(Vurn& v, std::shared_ptr<ConfigAPI> config, std::shared_ptr<RootAppAPI> api, InfoArgs) {
  auto account = api->GetAccountInfo(nullptr);
  if (!account) {
    return errors::Wrap(account.error(), "fail to show current login credential, did you login?");
  }
  v.Logger->Debug("AppInfo", {{"AppId", std::to_string(account->ID)}});
  auto app = config->GetCurrentAppInfo();
  // The cells appended next must keep the order of these four headers. A missing app record leaves
  // the region cell empty and is no error.
  auto t = table::NewTable({"id", "account", "app", "region"}, v.Term);
  (void)t->Append({std::to_string(account->ID), account->Name, config->GetCurrentApp(),
                   app ? app->Region : std::string()});
  auto text = t->Render({});
  if (!text) return errors::Wrap(text.error(), "fail to show current login credential");
  return WriteOut(v, *text);
}

}  // namespace vurn
