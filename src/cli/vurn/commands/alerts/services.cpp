/*
 * Prints one table row for each pair of service and level that has an alert rule. AlertServices
 * flattens the stacks into pairs of stack and service name and gives them to fanout::List together
 * with a lookup, a sort and a collector. The collector reads the rules of both levels for each
 * inspected service and appends the rows. Rendering comes last, so a failure in an earlier step
 * prints no table at all.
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

cli::CommandPtr CmdAlertServices(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "services",
      .usage = "show all service alerts; subcommands to manage service alerts",
      .flags = {cli::BoolFlag("no-header", "return alerts without header"),
                cli::BoolFlag("no-truncate", "Do not truncate columns of table")},
      .subcommands = {CmdServicesSetAlert(v), CmdServicesDelAlert(v),
                      CmdServicesAppendAlertMethod(v), CmdServicesSubtractAlertMethod(v),
                      CmdServicesUpdateAlertThreshold(v)},
      .action = WrapAction(v, AlertServices),
  });
}

Err AlertServices(Vurn& v, VelkClientRef client, RootAppRef, AppRef, AlertServicesArgs args) {
  constexpr char kFailed[] = "fail to list services";
  auto stacks = client->ListStacks(context::Background());
  if (!stacks) return errors::Wrap(stacks.error(), kFailed);
  // The whole list is encoded only when debug output is on, and before the loop below moves the
  // names out of it.
  if (v.Logger->Enabled(logging::Level::kDebug)) {
    auto text = json::Encode(*stacks);
    v.Logger->Debug("stacks", {{"stacks", text ? *text : ErrText(text.error())}});
  }

  // One copy of a stack's name for all its services.
  struct Item {
    std::shared_ptr<const std::string> stack;
    std::string service;
  };
  std::vector<Item> items;
  // A stack without a service list adds no items; from the others the names are moved, not copied,
  // so *stacks must not be read for them afterwards.
  for (vurnsdk::StackInfo& stack : *stacks) {
    if (!stack.Services) continue;
    auto name = std::make_shared<const std::string>(std::move(stack.Name));
    for (std::string& service : *stack.Services) items.push_back({name, std::move(service)});
  }
  // Swapping with an empty vector releases the storage now; clear() would keep the capacity during
  // the calls that follow.
  std::vector<vurnsdk::StackInfo>().swap(*stacks);
  // The collector fills the table and may outlive this call after an error,
  // so it owns the table.
  std::shared_ptr<table::Table> t(
      table::NewTable({"SERVICE", "IMAGE", "LEVEL", "THRESHOLD", "METHODS"}, v.Term));
  Err e = fanout::List<Item, vurnsdk::ServiceInfo>(
      std::move(items),
      {.lookup =
           [client](const Item& item) {
             return client->GetServiceInspect(context::Background(), *item.stack, item.service);
           },
       .before = sortService,
       .collect = [client, t](std::vector<vurnsdk::ServiceInfo>& services) -> Err {
         for (const vurnsdk::ServiceInfo& s : services) {
           // Drops the digest: "web:1.2@sha256:ab" becomes "web:1.2". Without an '@' find gives
           // npos and substr keeps the whole name.
           const std::string image = s.Spec.Image.substr(0, s.Spec.Image.find('@'));
           for (const char* level : alerts::kLevels) {
             auto rules = client->GetServiceAlert(context::Background(), s.Stack, s.Name, level);
             if (!rules) {
               return errors::Wrap(rules.error(), std::string("Failed to get ") + level +
                                                      " alert info from Service:" + s.Stack + "/" +
                                                      s.Name);
             }
             // A level without a rule gets no row. Of several rules the first is shown, whereas
             // ReadOne treats any count but one as an error.
             if (rules->empty()) continue;
             const vurnsdk::ContainerAlertInfo& rule = rules->front();
             if (Err e = t->Append({s.Stack.empty() ? s.Name : s.Stack + "/" + s.Name, image, level,
                                    alerts::ThresholdCell(rule.Threshold),
                                    alerts::MethodsCell(rule.Methods)})) {
               return e;
             }
           }
         }
         return nullptr;
       }});
  if (e) return errors::Wrap(e, kFailed);
  auto text = t->Render({.NoHeader = args.NoHeader, .NoTruncate = args.NoTruncate});
  if (!text) return errors::Wrap(text.error(), kFailed);
  return alerts::WriteLine(v, *text, kFailed);
}

}  // namespace vurn
