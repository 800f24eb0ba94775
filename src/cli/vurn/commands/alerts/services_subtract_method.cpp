/*
 * Takes a contact method out of a service's rule, after ServicePrologue has tested the service and
 * level; the remaining work is in SubtractRuleMethod.
 */
#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"

namespace vurn {

cli::CommandPtr CmdServicesSubtractAlertMethod(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "subtract-method",
      .usage = "Subtract alert method from service alert",
      .args_usage = "<LEVEL> <SERVICE> <METHOD ID>",
      .action = WrapAction(v, ServicesSubtractAlertMethod,
                           alerts::RuleCompleter(v, "subtract-method", false)),
  });
}

Err ServicesSubtractAlertMethod(Vurn& v, VelkClientRef client, RootAppRef, AppRef,
                                ServicesSubtractAlertMethodArgs args) {
  const alerts::RuleTexts& t =
      alerts::TextsOf(alerts::Subject::kServices, alerts::Op::kSubtractMethod);
  auto target = alerts::ServicePrologue(client, t, args.Service, args.Level);
  if (!target) return target.error();
  // No AppAPI is passed on, unlike in append-method: the id is matched against the rule's own
  // entries and not looked up among the account's contact methods.
  return alerts::SubtractRuleMethod(v, t, *target, args.Level, args.MethodId);
}

}  // namespace vurn
