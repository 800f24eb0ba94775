#include "cli/vurn/commands/services/services.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>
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

// What the collector keeps of a service until the sort: its sort key and its
// cells in one buffer, built on the lookup's worker, so the decoded record is
// gone before the next one arrives. The buffer starts "<stack>/<name>", which
// is also the service cell unless the stack is empty.
class ServiceLine {
 public:
  static constexpr size_t kCells = 9;

  ServiceLine(const vurnsdk::ServiceInfo& s, int64_t now_unix_nanos) {
    std::string modified;
    if (!s.UpdatedAt.IsZero()) {
      int64_t at = s.UpdatedAt.Unix() * 1000000000 + s.UpdatedAt.Nanosecond();
      modified = units::HumanDuration(now_unix_nanos - at) + " ago";
    }
    const std::string rev = std::to_string(s.Revision);
    const std::string n = std::to_string(s.InstanceNum);
    const std::string_view image = std::string_view(s.Spec.Image).substr(0, s.Spec.Image.find('@'));
    // The cells after the service's, in column order.
    const std::array<std::string_view, kCells - 1> rest = {
        image, rev, s.Spec.UnitType, n, s.Stateful ? "Y" : "N", s.State, s.Status, modified};
    size_t size = s.Stack.size() + 1 + s.Name.size();
    for (std::string_view cell : rest) size += cell.size();
    text_.reserve(size);  // one allocation a row

    text_ += s.Stack;
    stack_end_ = Mark();
    text_ += '/';
    text_ += s.Name;
    ends_[0] = Mark();
    for (size_t i = 0; i < rest.size(); ++i) {
      text_ += rest[i];
      ends_[i + 1] = Mark();
    }
  }

  std::string_view Stack() const { return std::string_view(text_).substr(0, stack_end_); }
  std::string_view Name() const {
    return std::string_view(text_).substr(stack_end_ + 1, ends_[0] - stack_end_ - 1);
  }
  // The row's cells, in the table's column order.
  std::array<std::string_view, kCells> Cells() const {
    std::array<std::string_view, kCells> cells;
    cells[0] = stack_end_ == 0 ? Name() : std::string_view(text_).substr(0, ends_[0]);
    for (size_t i = 1; i < kCells; ++i) {
      cells[i] = std::string_view(text_).substr(ends_[i - 1], ends_[i] - ends_[i - 1]);
    }
    return cells;
  }

 private:
  uint32_t Mark() const { return static_cast<uint32_t>(text_.size()); }

  std::string text_;
  uint32_t stack_end_ = 0;
  std::array<uint32_t, kCells> ends_{};
};

// The stack's name is shared by its services: one copy a stack, however
// long the name and however many the services.
struct ServiceItem {
  std::shared_ptr<const std::string> stack;
  std::string service;
};

}  // namespace

Err Services(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ServicesArgs args) {
  auto stacks = client->ListStacks(context::Background());
  if (!stacks) return errors::Wrap(stacks.error(), "fail to list services");
  if (v.Logger->Enabled(logging::Level::kDebug)) {
    auto text = json::Encode(*stacks);
    v.Logger->Debug("stacks", {{"stacks", text ? *text : ErrText(text.error())}});
  }

  std::vector<ServiceItem> items;
  size_t count = 0;
  for (const vurnsdk::StackInfo& stack : *stacks) {
    if (stack.Services) count += stack.Services->size();
  }
  items.reserve(count);
  for (vurnsdk::StackInfo& stack : *stacks) {
    if (!stack.Services) continue;
    auto name = std::make_shared<const std::string>(std::move(stack.Name));
    for (std::string& service : *stack.Services) items.push_back({name, std::move(service)});
  }
  // Nothing more is read from the stacks: they need not stay beside the rows.
  std::vector<vurnsdk::StackInfo>().swap(*stacks);
  // The collector may outlive this call after an error, so it owns the table.
  std::shared_ptr<table::Table> t(table::NewTable(
      {"service", "image", "rev", "unit_type", "n", "stateful", "state", "status", "modified"},
      v.Term));
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  Err e = fanout::List<ServiceItem, ServiceLine>(
      std::move(items), {.lookup = [client, now](const ServiceItem& item) -> Result<ServiceLine> {
                           auto info = client->GetServiceInspect(context::Background(), *item.stack,
                                                                 item.service);
                           if (!info) return Fail(info.error());
                           return ServiceLine(*info, now);
                         },
                         // The order of sortService, on the kept key.
                         .before =
                             [](const ServiceLine& a, const ServiceLine& b) {
                               if (a.Stack() != b.Stack()) return a.Stack() < b.Stack();
                               return a.Name() < b.Name();
                             },
                         .collect = [t](std::vector<ServiceLine>& lines) -> Err {
                           for (const ServiceLine& l : lines) {
                             if (Err e = t->AppendViews(l.Cells())) return e;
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
