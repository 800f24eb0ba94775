/*
 * Builds the `append-method` command for containers and ties it to the rule code shared with the
 * other container commands. The handler picks the texts for its subject and operation, checks the
 * level, and leaves the rest to AppendRuleMethod, which works on the container through a target
 * made from the client and the typed address.
 */
#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"

namespace vurn {

cli::CommandPtr CmdContainersAppendAlertMethod(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "append-method",
      .usage = "Append alert method to container alert",
      .args_usage = "<LEVEL> <CONTAINER IP> <METHOD ID>",
      .flags = {cli::StringFlag("via", "via email or mobile")},
      .action = WrapAction(v, ContainersAppendAlertMethod,
                           alerts::RuleCompleter(v, "append-method", true)),
  });
}

Err ContainersAppendAlertMethod(Vurn& v, VelkClientRef client, RootAppRef, AppRef appClient,
                                ContainersAppendAlertMethodArgs args) {
  const alerts::RuleTexts& t =
      alerts::TextsOf(alerts::Subject::kContainers, alerts::Op::kAppendMethod);
  // This comes first so that a bad level ends the command before the rule is read or written.
  if (Err e = alerts::CheckLevel(t, args.Level)) return e;
  return alerts::AppendRuleMethod(v, t, alerts::ContainerTarget(client, args.Ip), *appClient,
                                  args.Level, args.MethodId, args.Via);
}

}  // namespace vurn
