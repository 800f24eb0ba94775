#include "cli/vurn/shared/containers/listing.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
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
#include "json/budget.h"
#include "json/record.h"

namespace vurn {

namespace {

constexpr char kListFailed[] = "fail to list containers";
constexpr char kListV2Failed[] = "fail to list v2 services";

// The fan-out of the listing, its items found while services are listed:
// the launcher waits while 32 lookups are in flight, then queues the next
// address for at most 32 workers on the process's pool (a thread per
// container costs more than its lookup). Each worker keeps its record itself; the finish
// slot says all are in once the launcher has stopped and nothing is in
// flight. Lookups left running after an error own this through shared_ptr.
struct Lookups {
  fanout::Finish finish;
  std::mutex mu;
  std::condition_variable work;   // a queued address, or the launcher stopping
  std::condition_variable room;   // a lookup ended
  std::deque<std::string> queue;  // under mu, like the fields below
  int in_flight = 0;              // queued or being looked up
  int idle = 0;
  bool stopped = false;
  std::vector<vurnsdk::ContainerInfo> records;  // read once finish holds null
  json::SharedBudget budget{json::kMaxBuiltBytes};  // of the answers in flight
};

void RunWorker(const std::shared_ptr<Lookups>& state,
               const std::shared_ptr<vurnsdk::VelkClient>& client) {
  std::unique_lock lock(state->mu);
  for (;;) {
    ++state->idle;
    state->work.wait(lock, [&] { return !state->queue.empty() || state->stopped; });
    --state->idle;
    if (state->queue.empty()) break;
    std::string ip = std::move(state->queue.front());
    state->queue.pop_front();
    lock.unlock();
    auto info = [&] {
      json::BudgetScope charged(state->budget);
      return client->GetContainerInspect(context::Background(), ip);
    }();
    // Before the lookup counts as ended, so the error always beats the end.
    if (!info) state->finish.Offer(info.error());
    lock.lock();
    if (info) state->records.push_back(std::move(*info));
    --state->in_flight;
    state->room.notify_one();
    if (state->stopped && state->in_flight == 0) state->finish.Offer(nullptr);
  }
}

// Fails only when the pool can start no worker at all; the address then
// stays queued for nobody, and the caller stops.
Err StartLookup(const std::shared_ptr<Lookups>& state,
                const std::shared_ptr<vurnsdk::VelkClient>& client, std::string ip) {
  std::unique_lock lock(state->mu);
  state->room.wait(lock, [&] { return state->in_flight < fanout::kInFlight; });
  ++state->in_flight;
  state->queue.push_back(std::move(ip));
  if (state->idle > static_cast<int>(state->queue.size()) - 1) {
    state->work.notify_one();
    return nullptr;
  }
  lock.unlock();
  return fanout::Run([state, client] { RunWorker(state, client); });
}

// After the last launch: the end comes once no lookup is in flight, and the
// idle workers leave.
void StopLaunching(const std::shared_ptr<Lookups>& state) {
  std::lock_guard lock(state->mu);
  state->stopped = true;
  state->work.notify_all();
  if (state->in_flight == 0) state->finish.Offer(nullptr);
}

std::vector<std::string> ContainerRow(const vurnsdk::ContainerInfo& c, int64_t now_unix_nanos,
                                      bool with_gpu) {
  const bool running = c.Status == "RUNNING";
  std::string status = c.Status;
  if (running) {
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
  if (v.Logger->Enabled(logging::Level::kDebug)) {
    auto text = json::Encode(stacks);
    v.Logger->Debug("stacks", {{"stacks", text ? *text : ErrText(text.error())}});
    v.Logger->Debug("gpu", {{"gpu", args.WithGpuUUID}});
  }

  auto state = std::make_shared<Lookups>();
  for (const std::string& stack : stacks) {
    auto services = client->ListServices(context::Background(), stack);
    if (!services) {
      StopLaunching(state);
      return errors::Wrap(services.error(), kListFailed);
    }
    for (const vurnsdk::ServiceInfo& s : *services) {
      if (filter && !filter->service.empty() && s.Name != filter->service) continue;
      if (s.State == "STOPPED" && !args.All) continue;
      for (const std::string& ip : s.ContainerIps.value_or(std::vector<std::string>{})) {
        if (Err e = StartLookup(state, client, ip)) {
          StopLaunching(state);
          return errors::Wrap(e, kListFailed);
        }
      }
    }
  }
  StopLaunching(state);
  if (Err e = state->finish.Wait()) return errors::Wrap(e, kListFailed);

  std::vector<vurnsdk::ContainerInfo>& records = state->records;
  std::stable_sort(records.begin(), records.end(), sortContainer);
  std::vector<std::string> columns = {"container", "service", "rev", "status", "error"};
  if (args.WithGpuUUID) columns.push_back("gpu");
  auto t = table::NewTable(columns, v.Term);
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  for (const auto& r : records) {
    if (Err e = t->Append(ContainerRow(r, now, args.WithGpuUUID))) {
      return errors::Wrap(e, kListFailed);
    }
  }
  auto text = t->Render({.NoHeader = args.NoHeader, .NoTruncate = args.NoTruncate});
  if (!text) return errors::Wrap(text.error(), kListFailed);
  if (Err e = WriteOut(v, *text)) return errors::Wrap(e, kListFailed);
  return nullptr;
}

}  // namespace vurn
