#include "cli/vurn/commands/services/services.h"

#include <chrono>
#include <utility>
#include <vector>

#include "cli/utils/fanout/fanout.h"
#include "cli/utils/table/table.h"
#include "cli/utils/units/units.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/output.h"
#include "cli/vurn/shared/workload/workload.h"
#include "errors/errors.h"
#include "json/record.h"

namespace vurn {

cli::CommandPtr CmdServices(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "services",
      .usage = "list services; manage services",
      .flags = {cli::BoolFlag("no-header", "list services without header"),
                cli::BoolFlag("no-truncate",
                              "not truncate columns when term length is not large enough")},
      .subcommands = {CmdServicesRun(v), CmdServicesInspect(v), CmdServicesRm(v),
                      CmdServicesScale(v), CmdServicesExport(v), CmdServicesExtendVolume(v),
                      CmdServicesRmVolume(v), CmdServicesStart(v), CmdServicesStop(v),
                      CmdServicesUpdate(v), CmdServicesDeploy(v), CmdServicesExpose(v),
                      CmdServicesUnexpose(v), CmdServicesSetNat(v), CmdServicesGetNat(v)},
      .action = WrapActionCheckArgsNum(v, Services, nullptr, 0),
  });
}

namespace {

// What the collector keeps of a service: its sort key and its cells, built
// on the lookup's worker, so the decoded record is gone before the next one
// arrives.
struct ServiceLine {
  std::string stack, name;
  std::vector<std::string> cells;
};

struct ServiceItem {
  std::string stack, service;
};

std::vector<std::string> ServiceRow(const vurnsdk::ServiceInfo& s, int64_t now_unix_nanos) {
  std::string modified;
  if (!s.UpdatedAt.IsZero()) {
    int64_t at = s.UpdatedAt.Unix() * 1000000000 + s.UpdatedAt.Nanosecond();
    modified = units::HumanDuration(now_unix_nanos - at) + " ago";
  }
  const std::string& image = s.Spec.Image;
  return {s.Stack.empty() ? s.Name : s.Stack + "/" + s.Name,
          image.substr(0, image.find('@')),
          std::to_string(s.Revision),
          s.Spec.UnitType,
          std::to_string(s.InstanceNum),
          s.Stateful ? "Y" : "N",
          s.State,
          s.Status,
          std::move(modified)};
}

}  // namespace

Err Services(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ServicesArgs args) {
  auto stacks = client->ListStacks(context::Background());
  if (!stacks) return errors::Wrap(stacks.error(), "fail to list services");
  if (v.Logger->Enabled(logging::Level::kDebug)) {
    auto text = json::Encode(*stacks);
    v.Logger->Debug("stacks", {{"stacks", text ? *text : ErrText(text.error())}});
  }

  std::vector<ServiceItem> items;
  for (const vurnsdk::StackInfo& stack : *stacks) {
    for (const std::string& name : stack.Services.value_or(std::vector<std::string>{})) {
      items.push_back({stack.Name, name});
    }
  }
  // The collector may outlive this call after an error, so it owns the table.
  std::shared_ptr<table::Table> t(table::NewTable(
      {"service", "image", "rev", "unit_type", "n", "stateful", "state", "status", "modified"},
      v.Term));
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  Err e = fanout::List<ServiceItem, ServiceLine>(
      std::move(items),
      {.lookup = [client, now](const ServiceItem& item) -> Result<ServiceLine> {
         auto info = client->GetServiceInspect(context::Background(), item.stack, item.service);
         if (!info) return Fail(info.error());
         std::vector<std::string> cells = ServiceRow(*info, now);
         return ServiceLine{std::move(info->Stack), std::move(info->Name), std::move(cells)};
       },
       // The order of sortService, on the kept key.
       .before =
           [](const ServiceLine& a, const ServiceLine& b) {
             if (a.stack != b.stack) return a.stack < b.stack;
             return a.name < b.name;
           },
       .collect = [t](std::vector<ServiceLine>& lines) -> Err {
         for (auto& l : lines) {
           if (Err e = t->Append(std::move(l.cells))) return e;
         }
         return nullptr;
       }});
  if (e) return errors::Wrap(e, "fail to list services");

  auto text = t->Render({.NoHeader = args.NoHeader,
                         .NoTruncate = args.NoTruncate,
                         .TruncateColumns = {"image", "service"}});
  if (!text) return errors::Wrap(text.error(), "fail to list services");
  if (Err e = WriteOut(v, *text)) return errors::Wrap(e, "fail to list services");
  return nullptr;
}

}  // namespace vurn
