/*
 * Sets the alert rule of a service at one level from the threshold flags, a contact method id and
 * an optional via; ServicePrologue supplies the target that SetRule writes to.
 */
#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/flags.h"

namespace vurn {

cli::CommandPtr CmdServicesSetAlert(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "set-alert",
      .usage = "Set alert threshold/method/level to Service",
      .args_usage = "<LEVEL> <SERVICE> <METHOD ID>",
      .flags = Joined(AlertThresholdFlags(), {cli::StringFlag("via", "via email or mobile")}),
      .action = WrapAction(v, ServicesSetAlert, alerts::RuleCompleter(v, "set-alert", true)),
  });
}

Err ServicesSetAlert(Vurn& v, VelkClientRef client, RootAppRef, AppRef appClient,
                     ServicesSetAlertArgs args) {
  const alerts::RuleTexts& t = alerts::TextsOf(alerts::Subject::kServices, alerts::Op::kSetAlert);
  auto target = alerts::ServicePrologue(client, t, args.Service, args.Level);
  if (!target) return target.error();
  // The six values fill ContainerValues by position, and all are doubles, so a swapped pair would
  // still compile. A flag left at 0 counts as not given.
  return alerts::SetRule(v, t, *target, *appClient, args.Level, args.MethodId, args.Via,
                         {args.Cpu, args.Mem, args.Rootfs, args.Volume, args.Netrx, args.Nettx});
}

}  // namespace vurn
