/*
 * Deletes an access point's alert rule at one level, after the shared prologue has resolved the
 * reference and checked the level.
 */
#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"

namespace vurn {

cli::CommandPtr CmdMapsDelAlert(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "del-alert",
      .usage = "Delete MAP Alert",
      .description = "AP is id, ip or domain of network access point",
      .args_usage = "<LEVEL> <AP>",
      .action = WrapAction(v, MapsDelAlert, alerts::RuleCompleter(v, "del-alert", false)),
  });
}

Err MapsDelAlert(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                 MapsDelAlertArgs args) {
  const alerts::RuleTexts& t = alerts::TextsOf(alerts::Subject::kMaps, alerts::Op::kDelAlert);
  auto key = alerts::MapsPrologue(*client, *rootAppClient, *appClient, t, args.ApEntry, args.Level);
  if (!key) return key.error();
  if (Err e = client->DeleteApAlert(context::Background(), *key, args.Level)) {
    // The parentheses build a std::string first, as write is a plain C string and could not be
    // added to a literal. Key 12 and level red give "Failed to del-alert MAP 12 red".
    return errors::Wrap(e, t.write + (" " + *key + " " + args.Level));
  }
  // The success line names the access point as the user typed it, not by the resolved key.
  return alerts::WriteLine(v, t.success + args.ApEntry + " LEVEL:" + args.Level + " successfully\n",
                           t.write);
}

}  // namespace vurn
