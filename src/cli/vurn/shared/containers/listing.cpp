/*
 * Prints a table of containers: the first-generation ones or, with V2 set, the second-generation
 * ones by a separate path. The first path picks the stacks, walks their services and offers
 * container addresses to a fan-out, which inspects them while the walk goes on. The collector
 * turns the inspected records into rows of a shared table, rendered only once the fan-out has
 * returned without an error. Both paths write the finished text in one call, so a failed lookup
 * leaves no partial table on the output.
 */
#include "cli/vurn/shared/containers/listing.h"

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "cli/utils/fanout/fanout.h"
#include "cli/utils/table/table.h"
#include "cli/utils/units/units.h"
#include "cli/vurn/shared/output/output.h"
#include "cli/vurn/shared/refs/refs.h"
#include "cli/vurn/shared/workload/workload.h"
#include "errors/errors.h"
#include "json/record.h"

namespace vurn {

namespace {

constexpr char kListFailed[] = "fail to list containers";
constexpr char kListV2Failed[] = "fail to list v2 services";

// The cells must keep the order of the columns set up in Containers, and `with_gpu` must match the
// header there, since the gpu cell comes last or not at all. The exit message is shown only for a
// container that is not running; a running one gets an empty error cell.
std::vector<std::string> ContainerRow(const vurnsdk::ContainerInfo& c, int64_t now_unix_nanos,
                                      bool with_gpu) {
  const bool running = c.Status == "RUNNING";
  std::string status = c.Status;
  if (running) {
    // Both ends of the uptime are nanoseconds since the Unix epoch: a start at 100 s and 500 ns
    // becomes 100000000500.
    int64_t at = c.StartedAt.Unix() * 1000000000 + c.StartedAt.Nanosecond();
    status = "Up " + units::HumanDuration(now_unix_nanos - at);
  }
  std::vector<std::string> row = {c.Ip, c.Stack.empty() ? c.Service : c.Stack + "/" + c.Service,
                                  std::to_string(c.Revision), std::move(status),
                                  running ? "" : c.ExitMsg};
  if (with_gpu) {
    std::string gpus;
    for (const std::string& id : c.GpuUUIDs.value_or(std::vector<std::string>{})) {
      gpus += (gpus.empty() ? "" : " ") + id;
    }
    row.push_back(std::move(gpus));
  }
  return row;
}

// One row per address of every version of every pod, services in the
// platform's order; none of the first-generation options apply.
Err ListV2Services(Vurn& v, api::V2API& v2) {
  auto services = v2.ListServices(context::Background());
  if (!services) return errors::Wrap(services.error(), kListV2Failed);
  auto t = table::NewTable({"container", "service"}, v.Term);
  for (const api::ServiceInfo& s : *services) {
    auto spec = v2.GetService(context::Background(), s.Name);
    if (!spec) return errors::Wrap(spec.error(), kListV2Failed);
    // Pods, their versions and the addresses are each optional; an absent one adds no row and is
    // no error, so a service without addresses does not show up at all.
    if (!spec->Pods) continue;
    for (const auto& [pod, config] : *spec->Pods) {
      if (!config.Items) continue;
      for (const api::PodVersion& version : *config.Items) {
        if (!version.Ips) continue;
        for (const std::string& ip : *version.Ips) {
          if (Err e = t->Append({ip, s.Name})) return errors::Wrap(e, kListFailed);
        }
      }
    }
  }
  auto text = t->Render({});
  if (!text) return errors::Wrap(text.error(), kListFailed);
  if (Err e = WriteOut(v, *text)) return errors::Wrap(e, kListFailed);
  return nullptr;
}

}  // namespace

Err Containers(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, std::shared_ptr<api::V2API> v2,
               ContainersArgs args) {
  if (args.V2) return ListV2Services(v, *v2);

  std::optional<ServiceRef> filter;
  if (!args.Service.empty()) {
    if (auto ref = parseService(args.Service)) {
      filter = std::move(*ref);
      // "web" becomes stack "default" and service "web"; "prod/" keeps stack "prod" with an empty
      // service, which below matches every service of that stack.
      if (filter->stack.empty()) filter->stack = "default";
    }
  }
  std::vector<std::string> stacks;
  if (filter) {
    stacks.push_back(filter->stack);
  } else {
    auto listed = client->ListStacks(context::Background());
    if (!listed) return errors::Wrap(listed.error(), kListFailed);
    for (const auto& s : *listed) stacks.push_back(s.Name);
  }
  // The level is checked first so that the stack names are not encoded for a line nobody will see.
  // An encoding error is logged in place of the names and does not stop the listing.
  if (v.Logger->Enabled(logging::Level::kDebug)) {
    auto text = json::Encode(stacks);
    v.Logger->Debug("stacks", {{"stacks", text ? *text : ErrText(text.error())}});
    v.Logger->Debug("gpu", {{"gpu", args.WithGpuUUID}});
  }

  std::vector<std::string> columns = {"container", "service", "rev", "status", "error"};
  if (args.WithGpuUUID) columns.push_back("gpu");
  // The collector may outlive this call after an error, so it owns the table.
  std::shared_ptr<table::Table> t(table::NewTable(columns, v.Term));
  // A copy for the collector to capture by value: a reference to `args` would dangle if the
  // collector ran on after this call.
  const bool with_gpu = args.WithGpuUUID;
  Err e = fanout::ListFound<std::string, vurnsdk::ContainerInfo>(
      [&](const fanout::Offer<std::string>& offer) -> Err {
        for (const std::string& stack : stacks) {
          auto services = client->ListServices(context::Background(), stack);
          if (!services) return services.error();
          for (const vurnsdk::ServiceInfo& s : *services) {
            if (filter && !filter->service.empty() && s.Name != filter->service) continue;
            // This holds for a service named by the filter too: while stopped, it is listed only
            // with All.
            if (s.State == "STOPPED" && !args.All) continue;
            for (const std::string& ip : s.ContainerIps.value_or(std::vector<std::string>{})) {
              // A refused offer ends the whole walk, remaining stacks included, and adds no error
              // of its own.
              if (!offer(ip)) return nullptr;
            }
          }
        }
        return nullptr;
      },
      {.lookup =
           [client](const std::string& ip) {
             return client->GetContainerInspect(context::Background(), ip);
           },
       .before = sortContainer,
       .collect = [t, with_gpu](std::vector<vurnsdk::ContainerInfo>& records) -> Err {
         // Uptimes count to the listing's end, the last answer in.
         const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
         for (const auto& r : records) {
           if (Err e = t->Append(ContainerRow(r, now, with_gpu))) return e;
         }
         return nullptr;
       }});
  if (e) return errors::Wrap(e, kListFailed);
  auto text = t->Render({.NoHeader = args.NoHeader, .NoTruncate = args.NoTruncate});
  if (!text) return errors::Wrap(text.error(), kListFailed);
  if (Err e = WriteOut(v, *text)) return errors::Wrap(e, kListFailed);
  return nullptr;
}

}  // namespace vurn
