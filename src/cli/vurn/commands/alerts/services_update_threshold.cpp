/*
 * Changes the thresholds of a service's existing rule; ServicePrologue yields the target, and
 * UpdateRuleThreshold gets the six values plus the total-update switch.
 */
#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/flags.h"

namespace vurn {

cli::CommandPtr CmdServicesUpdateAlertThreshold(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "update-threshold",
      .usage = "update threshold to service alert",
      .args_usage = "<LEVEL> <SERVICE>",
      .flags = Joined(AlertThresholdFlags(),
                      {cli::BoolFlag("total-update", "totally update all the fields")}),
      .action = WrapAction(v, ServicesUpdateAlertThreshold,
                           alerts::RuleCompleter(v, "update-threshold", false)),
  });
}

Err ServicesUpdateAlertThreshold(Vurn& v, VelkClientRef client, RootAppRef, AppRef,
                                 ServicesUpdateAlertThresholdArgs args) {
  const alerts::RuleTexts& t =
      alerts::TextsOf(alerts::Subject::kServices, alerts::Op::kUpdateThreshold);
  auto target = alerts::ServicePrologue(client, t, args.Service, args.Level);
  if (!target) return target.error();
  // The values must stay in the field order of ContainerValues, cpu to nettx. Since 0 means not
  // given, "--total-update" has to travel as its own argument; it cannot be told from the values.
  return alerts::UpdateRuleThreshold(
      v, t, *target, args.Level,
      {args.Cpu, args.Mem, args.Rootfs, args.Volume, args.Netrx, args.Nettx}, args.Totally);
}

}  // namespace vurn
