/*
 * Removes one contact method from an access point's alert rule by reading the rule, filtering its
 * method list and writing it back with the same threshold.
 */
#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"

namespace vurn {

cli::CommandPtr CmdMapsSubtractAlertMethod(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "subtract-method",
      .usage = "Subtract alert method from MAP alert",
      .description = "AP is id, ip or domain of network access point",
      .args_usage = "<LEVEL> <AP> <METHOD ID>",
      .action = WrapAction(v, MapsSubtractAlertMethod,
                           alerts::RuleCompleter(v, "subtract-method", false)),
  });
}

Err MapsSubtractAlertMethod(Vurn& v, VelkClientRef client, RootAppRef rootAppClient,
                            AppRef appClient, MapsSubtractAlertMethodArgs args) {
  const alerts::RuleTexts& t = alerts::TextsOf(alerts::Subject::kMaps, alerts::Op::kSubtractMethod);
  auto key = alerts::MapsPrologue(*client, *rootAppClient, *appClient, t, args.ApEntry, args.Level);
  if (!key) return key.error();
  auto rule = alerts::ReadApRule(*client, t, *key, args.Level);
  if (!rule) return rule.error();
  // The id is only parsed, not looked up in the application, so an entry can be removed from the
  // rule even when its contact method no longer exists there.
  auto id = alerts::ParseMethodId(args.MethodId);
  if (!id) return errors::Wrap(id.error(), t.wrong_id + args.MethodId);
  // No value means the id was not in the rule, and nothing is written. Removing the only method
  // gives an empty list instead, which is a valid result and is written.
  auto kept = alerts::WithoutId(rule->Methods, *id);
  if (!kept) return errors::New(t.not_existed + args.MethodId);
  return alerts::WriteApRule(v, *client, t, *key, args.ApEntry,
                             {.Level = args.Level,
                              .Threshold = rule->Threshold.value_or(vurnsdk::AlertApThreshold{}),
                              .Methods = std::move(*kept)});
}

}  // namespace vurn
