/*
 * Deletes a service's rule of one level, with ServicePrologue testing the arguments and DelRule
 * making the call through the target's del.
 */
#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"

namespace vurn {

cli::CommandPtr CmdServicesDelAlert(Vurn& v) {
  // No "--via" flag exists here, so the completer gets false and offers just the levels.
  return std::make_shared<cli::Command>(cli::Command{
      .name = "del-alert",
      .usage = "Delete Service Alert",
      .args_usage = "<LEVEL> <SERVICE>",
      .action = WrapAction(v, ServicesDelAlert, alerts::RuleCompleter(v, "del-alert", false)),
  });
}

Err ServicesDelAlert(Vurn& v, VelkClientRef client, RootAppRef, AppRef, ServicesDelAlertArgs args) {
  const alerts::RuleTexts& t = alerts::TextsOf(alerts::Subject::kServices, alerts::Op::kDelAlert);
  // A bad service reference is reported before a bad level.
  auto target = alerts::ServicePrologue(client, t, args.Service, args.Level);
  if (!target) return target.error();
  return alerts::DelRule(v, t, *target, args.Level);
}

}  // namespace vurn
