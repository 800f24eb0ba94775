/*
 * Adds a contact method to a service's existing rule: ServicePrologue checks the service and level
 * and builds the target, then AppendRuleMethod does the work through it.
 */
#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"

namespace vurn {

cli::CommandPtr CmdServicesAppendAlertMethod(Vurn& v) {
  // The completer's name must match .name, since levels are offered after that word; true adds the
  // "--via" values.
  return std::make_shared<cli::Command>(cli::Command{
      .name = "append-method",
      .usage = "Append alert method to service alert",
      .args_usage = "<LEVEL> <SERVICE> <METHOD ID>",
      .flags = {cli::StringFlag("via", "via email or mobile")},
      .action =
          WrapAction(v, ServicesAppendAlertMethod, alerts::RuleCompleter(v, "append-method", true)),
  });
}

Err ServicesAppendAlertMethod(Vurn& v, VelkClientRef client, RootAppRef, AppRef appClient,
                              ServicesAppendAlertMethodArgs args) {
  const alerts::RuleTexts& t =
      alerts::TextsOf(alerts::Subject::kServices, alerts::Op::kAppendMethod);
  // Runs before any platform call, so a malformed service or level changes nothing.
  auto target = alerts::ServicePrologue(client, t, args.Service, args.Level);
  if (!target) return target.error();
  return alerts::AppendRuleMethod(v, t, *target, *appClient, args.Level, args.MethodId, args.Via);
}

}  // namespace vurn
