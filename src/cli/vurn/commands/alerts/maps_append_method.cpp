/*
 * Adds one contact method to an access point's alert rule by reading the rule, extending its
 * method list and writing it back. The prologue must come first, because it turns the user's id,
 * IP or domain into the key that the read and the write both need.
 */
#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"

namespace vurn {

cli::CommandPtr CmdMapsAppendAlertMethod(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "append-method",
      .usage = "Append alert method to MAP alert",
      .description = "AP is id, ip or domain of network access point",
      .args_usage = "<LEVEL> <AP> <METHOD ID>",
      .flags = {cli::StringFlag("via", "via email or mobile")},
      .action =
          WrapAction(v, MapsAppendAlertMethod, alerts::RuleCompleter(v, "append-method", true)),
  });
}

Err MapsAppendAlertMethod(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                          MapsAppendAlertMethodArgs args) {
  const alerts::RuleTexts& t = alerts::TextsOf(alerts::Subject::kMaps, alerts::Op::kAppendMethod);
  auto key = alerts::MapsPrologue(*client, *rootAppClient, *appClient, t, args.ApEntry, args.Level);
  if (!key) return key.error();
  auto rule = alerts::ReadApRule(*client, t, *key, args.Level);
  if (!rule) return rule.error();
  // Looks the method up in the application, so an unknown id or a bad via value stops the command
  // before anything is written.
  auto entry = alerts::NewEntry(*appClient, t, args.MethodId, args.Via);
  if (!entry) return entry.error();
  // A rule without a method list counts as having an empty one.
  auto methods = rule->Methods.value_or(std::vector<vurnsdk::AlertMethod>{});
  methods.push_back(*entry);
  // The stored threshold goes along with the new list; an absent one is sent as an empty
  // threshold.
  return alerts::WriteApRule(v, *client, t, *key, args.ApEntry,
                             {.Level = args.Level,
                              .Threshold = rule->Threshold.value_or(vurnsdk::AlertApThreshold{}),
                              .Methods = std::move(methods)});
}

}  // namespace vurn
