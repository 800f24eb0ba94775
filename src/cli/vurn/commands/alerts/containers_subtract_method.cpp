/*
 * Builds the `subtract-method` command for containers and handles it through SubtractRuleMethod,
 * once the level has passed its check. It is the counterpart of `append-method`, but has no `via`
 * flag: entries are matched by method id alone.
 */
#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"

namespace vurn {

cli::CommandPtr CmdContainersSubtractAlertMethod(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "subtract-method",
      .usage = "Subtract alert method from container alert",
      .args_usage = "<LEVEL> <CONTAINER IP> <METHOD ID>",
      .action = WrapAction(v, ContainersSubtractAlertMethod,
                           alerts::RuleCompleter(v, "subtract-method", false)),
  });
}

Err ContainersSubtractAlertMethod(Vurn& v, VelkClientRef client, RootAppRef, AppRef,
                                  ContainersSubtractAlertMethodArgs args) {
  const alerts::RuleTexts& t =
      alerts::TextsOf(alerts::Subject::kContainers, alerts::Op::kSubtractMethod);
  if (Err e = alerts::CheckLevel(t, args.Level)) return e;
  // No app client is passed, since removing entries by id does not need the contact method itself.
  return alerts::SubtractRuleMethod(v, t, alerts::ContainerTarget(client, args.Ip), args.Level,
                                    args.MethodId);
}

}  // namespace vurn
