/*
 * Builds the `set-alert` command for containers, with the threshold flags joined to `via`, and
 * handles it through SetRule. The texts chosen for this subject and operation serve both the level
 * check and the call that follows.
 */
#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/flags.h"

namespace vurn {

cli::CommandPtr CmdContainersSetAlert(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "set-alert",
      .usage = "Set alert threshold/method/level to Container",
      .description = "Container IP",
      .args_usage = "<LEVEL> <CONTAINER IP> <METHOD ID>",
      .flags = Joined(AlertThresholdFlags(), {cli::StringFlag("via", "via email or mobile")}),
      .action = WrapAction(v, ContainersSetAlert, alerts::RuleCompleter(v, "set-alert", true)),
  });
}

Err ContainersSetAlert(Vurn& v, VelkClientRef client, RootAppRef, AppRef appClient,
                       ContainersSetAlertArgs args) {
  const alerts::RuleTexts& t = alerts::TextsOf(alerts::Subject::kContainers, alerts::Op::kSetAlert);
  if (Err e = alerts::CheckLevel(t, args.Level)) return e;
  // The thresholds go by position, in the order cpu, mem, rootfs, volume, netrx, nettx. All six
  // are plain doubles, so swapping two would put a limit on the wrong resource without a type
  // error.
  return alerts::SetRule(v, t, alerts::ContainerTarget(client, args.Ip), *appClient, args.Level,
                         args.MethodId, args.Via,
                         {args.Cpu, args.Mem, args.Rootfs, args.Volume, args.Netrx, args.Nettx});
}

}  // namespace vurn
