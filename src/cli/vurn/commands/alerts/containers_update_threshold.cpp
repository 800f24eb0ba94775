/*
 * Changes the threshold values of one container's alert rule at a given level and leaves the
 * rule's methods as they are. The handler checks the level, wraps the container IP in a target,
 * and passes both with the flag values to UpdateRuleThreshold, which reads the stored rule,
 * overlays the values and writes the rule back.
 */
#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/flags.h"

namespace vurn {

cli::CommandPtr CmdContainersUpdateAlertThreshold(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "update-threshold",
      .usage = "update threshold to container alert",
      .args_usage = "<LEVEL> <CONTAINER IP>",
      .flags = Joined(AlertThresholdFlags(),
                      {cli::BoolFlag("total-update", "totally update all the fields")}),
      .action = WrapAction(v, ContainersUpdateAlertThreshold,
                           alerts::RuleCompleter(v, "update-threshold", false)),
  });
}

Err ContainersUpdateAlertThreshold(Vurn& v, VelkClientRef client, RootAppRef, AppRef,
                                   ContainersUpdateAlertThresholdArgs args) {
  const alerts::RuleTexts& t =
      alerts::TextsOf(alerts::Subject::kContainers, alerts::Op::kUpdateThreshold);
  // Checked before the target is built, so a bad level costs no API call.
  if (Err e = alerts::CheckLevel(t, args.Level)) return e;
  return alerts::UpdateRuleThreshold(
      v, t, alerts::ContainerTarget(client, args.Ip), args.Level,
      {args.Cpu, args.Mem, args.Rootfs, args.Volume, args.Netrx, args.Nettx}, args.Totally);
}

}  // namespace vurn
