/*
 * Builds the `containers` alert command and produces its table in stages. Stacks and then their
 * services are listed one call at a time to gather a flat list of container addresses;
 * fanout::List inspects these and hands the records to a collector; the rules are then looked up
 * per container and level, and each one found becomes a row.
 */
#include "cli/utils/fanout/fanout.h"
#include "cli/utils/table/table.h"
#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/workload/workload.h"
#include "context/context.h"
#include "errors/errors.h"
#include "json/record.h"

namespace vurn {

cli::CommandPtr CmdAlertContainers(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "containers",
      .usage = "show all container alerts; subcommands to manage container alerts",
      .flags = {cli::BoolFlag("no-header", "return alerts without header"),
                cli::BoolFlag("no-truncate", "Do not truncate columns of table")},
      .subcommands = {CmdContainersSetAlert(v), CmdContainersDelAlert(v),
                      CmdContainersAppendAlertMethod(v), CmdContainersSubtractAlertMethod(v),
                      CmdContainersUpdateAlertThreshold(v)},
      .action = WrapAction(v, AlertContainers),
  });
}

Err AlertContainers(Vurn& v, VelkClientRef client, RootAppRef, AppRef, AlertContainersArgs args) {
  constexpr char kFailed[] = "fail to list containers";
  auto t = table::NewTable({"CONTAINER", "SERVICE", "LEVEL", "THRESHOLD", "METHODS"}, v.Term);
  auto stacks = client->ListStacks(context::Background());
  if (!stacks) return errors::Wrap(stacks.error(), kFailed);
  // The guard spares building and encoding the name list when debug logging is off. A failed
  // encoding is logged in place of the names and does not end the command.
  if (v.Logger->Enabled(logging::Level::kDebug)) {
    std::vector<std::string> names;
    for (const auto& s : *stacks) names.push_back(s.Name);
    auto text = json::Encode(names);
    v.Logger->Debug("stacks", {{"stacks", text ? *text : ErrText(text.error())}});
  }

  std::vector<std::string> ips;
  for (const vurnsdk::StackInfo& stack : *stacks) {
    auto services = client->ListServices(context::Background(), stack.Name);
    if (!services) return errors::Wrap(services.error(), kFailed);
    for (const auto& s : *services) {
      // A service without ContainerIps counts as having no containers. value_or returns a copy,
      // which the loop keeps alive until it ends.
      for (const std::string& ip : s.ContainerIps.value_or(std::vector<std::string>{})) {
        ips.push_back(ip);
      }
    }
  }
  // The collector may outlive this call after an error, so it owns the list.
  auto containers = std::make_shared<std::vector<vurnsdk::ContainerInfo>>();
  Err e = fanout::List<std::string, vurnsdk::ContainerInfo>(
      std::move(ips),
      {.lookup =
           [client](const std::string& ip) {
             return client->GetContainerInspect(context::Background(), ip);
           },
       .before = sortContainer,
       .collect = [containers](std::vector<vurnsdk::ContainerInfo>& records) -> Err {
         *containers = std::move(records);
         return nullptr;
       }});
  if (e) return errors::Wrap(e, kFailed);

  // The list is read only after the error check, because a collector that outlives a failed call
  // could still be filling it.
  for (const vurnsdk::ContainerInfo& c : *containers) {
    for (const char* level : alerts::kLevels) {
      // One call per container and level, made in turn: with the levels red and yellow, ten
      // containers take twenty calls.
      auto rules = client->GetContainerAlert(context::Background(), c.Ip, level);
      if (!rules) {
        return errors::Wrap(rules.error(), std::string("Failed to get ") + level +
                                               " alert info from Container:" + c.Ip);
      }
      if (rules->empty()) continue;
      // Only the first rule returned for a level is shown, so a container adds at most one row per
      // level, and none where it has no rule.
      const vurnsdk::ContainerAlertInfo& rule = rules->front();
      // The service cell is `shop/web` for service `web` in stack `shop`, and plain `web` when the
      // stack is empty.
      if (Err e = t->Append({c.Ip, c.Stack.empty() ? c.Service : c.Stack + "/" + c.Service, level,
                             alerts::ThresholdCell(rule.Threshold),
                             alerts::MethodsCell(rule.Methods)})) {
        return errors::Wrap(e, kFailed);
      }
    }
  }
  auto text = t->Render({.NoHeader = args.NoHeader, .NoTruncate = args.NoTruncate});
  if (!text) return errors::Wrap(text.error(), kFailed);
  return alerts::WriteLine(v, *text, kFailed);
}

}  // namespace vurn
