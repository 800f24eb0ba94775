/*
 * Changes the uplink, downlink and qps limits of an access point's alert rule and sends its stored
 * methods back unchanged. The handler resolves the access point, reads the rule, works out the new
 * threshold and writes the rule.
 */
#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"

namespace vurn {

cli::CommandPtr CmdMapsUpdateAlertThreshold(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "update-threshold",
      .usage = "update threshold to MAP alert",
      .description = "AP is id, ip or domain of network access point",
      .args_usage = "<LEVEL> <AP>",
      .flags = {cli::StringFlag("uplink", "uplink threshold. Example: --uplink: 20MBps"),
                cli::StringFlag("downlink", "downlink threshold. Example: --downlink: 10KBps"),
                cli::StringFlag("qps", "qps threshold. Example: --qps: 100qps"),
                cli::BoolFlag("total-update", "totally update the uplink, downlink, qps field")},
      .action = WrapAction(v, MapsUpdateAlertThreshold,
                           alerts::RuleCompleter(v, "update-threshold", false)),
  });
}

Err MapsUpdateAlertThreshold(Vurn& v, VelkClientRef client, RootAppRef rootAppClient,
                             AppRef appClient, MapsUpdateAlertThresholdArgs args) {
  const alerts::RuleTexts& t =
      alerts::TextsOf(alerts::Subject::kMaps, alerts::Op::kUpdateThreshold);
  auto key = alerts::MapsPrologue(*client, *rootAppClient, *appClient, t, args.ApEntry, args.Level);
  if (!key) return key.error();
  auto rule = alerts::ReadApRule(*client, t, *key, args.Level);
  if (!rule) return rule.error();
  const vurnsdk::AlertApThreshold given{args.Uplink, args.Downlink, args.Qps};
  const bool any = !given.Uplink.empty() || !given.Downlink.empty() || !given.Qps.empty();
  std::optional<vurnsdk::AlertApThreshold> threshold;
  // With no stored threshold, no flag given and no total update, the threshold stays absent and is
  // not turned into an empty one.
  if (args.Totally || rule->Threshold || any) {
    // Take a stored uplink of 20MBps and qps of 100qps, with only qps 50qps given. The normal
    // update sends uplink 20MBps and qps 50qps; a total update starts from an empty base and sends
    // qps 50qps alone.
    threshold =
        alerts::Overlay(args.Totally ? vurnsdk::AlertApThreshold{}
                                     : rule->Threshold.value_or(vurnsdk::AlertApThreshold{}),
                        given);
  }
  return alerts::WriteApRule(
      v, *client, t, *key, args.ApEntry,
      {.Level = args.Level, .Threshold = threshold, .Methods = rule->Methods});
}

}  // namespace vurn
