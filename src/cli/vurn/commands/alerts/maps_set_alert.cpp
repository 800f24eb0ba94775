/*
 * Sets an access point's alert rule at one level from the command line alone: the thresholds given
 * and a single contact method. Unlike the append, subtract and update commands it does not read
 * the stored rule, so nothing from that rule is carried into what is sent.
 */
#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"

namespace vurn {

cli::CommandPtr CmdMapsSetAlert(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "set-alert",
      .usage = "Set alert threshold/method/level to MAP",
      .description = "AP is id, ip or domain of network access point",
      .args_usage = "<LEVEL> <AP> <METHOD ID>",
      .flags = {cli::StringFlag("uplink", "uplink threshold. Example: --uplink: 20MBps"),
                cli::StringFlag("downlink", "downlink threshold. Example: --downlink: 10KBps"),
                cli::StringFlag("qps", "qps threshold. Example: --qps: 100qps"),
                cli::StringFlag("via", "via email or mobile")},
      .action = WrapAction(v, MapsSetAlert, alerts::RuleCompleter(v, "set-alert", true)),
  });
}

Err MapsSetAlert(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                 MapsSetAlertArgs args) {
  const alerts::RuleTexts& t = alerts::TextsOf(alerts::Subject::kMaps, alerts::Op::kSetAlert);
  auto key = alerts::MapsPrologue(*client, *rootAppClient, *appClient, t, args.ApEntry, args.Level);
  if (!key) return key.error();
  // With no via value the entry takes both the email and the mobile of the method; otherwise just
  // the one named.
  auto entry = alerts::NewEntry(*appClient, t, args.MethodId, args.Via);
  if (!entry) return entry.error();
  // The flag texts are passed on unparsed, and a flag left out stays an empty string.
  vurnsdk::AlertApThreshold given{args.Uplink, args.Downlink, args.Qps};
  return alerts::WriteApRule(v, *client, t, *key, args.ApEntry,
                             {.Level = args.Level,
                              .Threshold = given,
                              .Methods = std::vector<vurnsdk::AlertMethod>{*entry}});
}

}  // namespace vurn
