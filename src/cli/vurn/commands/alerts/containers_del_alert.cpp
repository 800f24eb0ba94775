/*
 * Builds the `del-alert` command for containers and handles it through DelRule. A rule is picked
 * out by container address and level together, so deleting one level's rule is a separate command
 * from deleting the other's.
 */
#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"

namespace vurn {

cli::CommandPtr CmdContainersDelAlert(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "del-alert",
      .usage = "Delete Container Alert",
      .description = "Container IP",
      .args_usage = "<LEVEL> <CONTAINER IP>",
      .action = WrapAction(v, ContainersDelAlert, alerts::RuleCompleter(v, "del-alert", false)),
  });
}

Err ContainersDelAlert(Vurn& v, VelkClientRef client, RootAppRef, AppRef,
                       ContainersDelAlertArgs args) {
  const alerts::RuleTexts& t = alerts::TextsOf(alerts::Subject::kContainers, alerts::Op::kDelAlert);
  // A mistyped level has to stop here, before DelRule is reached.
  if (Err e = alerts::CheckLevel(t, args.Level)) return e;
  return alerts::DelRule(v, t, alerts::ContainerTarget(client, args.Ip), args.Level);
}

}  // namespace vurn
