// The fake platform's in-memory state: stacks and their services, and the
// faults tests or a state file put in the way of calls.
//
// Model is not copyable; every method may be called from several threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fake/accounts_model.h"
#include "fake/alerts_model.h"
#include "fake/aps_model.h"
#include "fake/container_files_model.h"
#include "fake/containers_model.h"
#include "fake/index_model.h"
#include "fake/jobs_model.h"
#include "fake/logs_model.h"
#include "fake/v2_model.h"

namespace vurn::fake {

using Clock = std::chrono::system_clock;

struct FakeService {
  std::string name;
  std::vector<std::string> container_ips;  // one per instance
  std::string image;
  std::string unit_type = "1U1G";
  int64_t revision = 1;
  std::string state = "DEPLOYED";
  std::string status = "RUNNING";
  bool stateful = false;
  int64_t update_parallelism = 1;
  // ServiceSpecExport members beyond image and unit type ("command", ...).
  nlohmann::ordered_json spec = nlohmann::ordered_json::object();
  nlohmann::ordered_json volumes = nlohmann::ordered_json::array();
  nlohmann::ordered_json metadata = nlohmann::ordered_json::array();
  std::string nat_ip;
  // The epoch: the fake's fixed instant (kFakeTime); time_point::min(): the zero time.
  Clock::time_point created_at{}, updated_at{};
  // Statuses the next inspections report, one each, before `status` again.
  std::vector<std::string> status_script;
};

struct FakeStack {
  std::string name;
  std::vector<FakeService> services;  // in the order the platform lists them
  std::vector<std::string> metadata;
  bool deployed = true;
  std::string status = "RUNNING";
};

// A call answered otherwise than the model says.
struct Fault {
  std::string method;
  std::string path;  // decoded, as Request::path
  int nth = 0;       // only the n-th hit (1 for the first); 0: every hit
  int status = 500;
  std::string error;  // the answer's {"error": ...}
  bool hang = false;  // never answered (Reply::hold) instead
  int hits = 0;
};

class Model {
 public:
  Model() = default;
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // Adds the stack, or replaces the one of the same name where it stands.
  void PutStack(FakeStack stack);
  // Stacks in the order they were first put.
  std::vector<FakeStack> Stacks() const;
  std::optional<FakeStack> FindStack(std::string_view name) const;

  // Runs `edit` on the stacks under the model's lock, for a route that reads
  // and changes them in one step. `edit` must not call the model.
  template <class F>
  auto Edit(F&& edit) {
    std::lock_guard lock(mu_);
    return edit(stacks_);
  }
  // A fresh container address, never handed out before by this model; may
  // be called inside Edit.
  std::string NextIp();

  void AddFault(Fault fault);
  // The answer of the first fault that matches this hit of method and path,
  // counting the hit; nullopt when none does.
  std::optional<Fault> HitFault(std::string_view method, std::string_view path);

  // Replaces the whole state with a JSON text of the form
  //   {"stacks": [{"name": "default", "metadata": ["a=1"], "isDeployed": true,
  //                "status": "RUNNING",
  //                "services": [{"name": "web", "containerIps": ["10.0.0.2"],
  //                              "image": "nginx", "unitType": "1U1G", "revision": 1,
  //                              "state": "DEPLOYED", "status": "RUNNING",
  //                              "stateful": false, "spec": {...}, "volumes": [...],
  //                              "metadata": [...], "updatedAgoSec": 90,
  //                              "createdAgoSec": 3600, "updatedAt": "zero",
  //                              "statusScript": ["NOT-RUNNING", "NOT-RUNNING"]}]}],
  //    "faults": [{"method": "GET", "path": "/v3/stacks", "nth": 1,
  //                "status": 502, "error": "bad gateway", "hang": false}]}
  // Times are counted back from the moment of loading, so that an age stays
  // true. Missing members keep the defaults above. On an error (text that is
  // not JSON, a member of the wrong kind, a stack or service without a name)
  // the state is unchanged.
  Err LoadJson(std::string_view text);

  // The account side, with a state of its own (accounts_model.h).
  AccountsModel& accounts() { return accounts_; }
  // The registry index's own state.
  IndexModel& index() { return index_; }
  ContainersModel& containers() { return containers_; }
  ContainerFilesModel& files() { return files_; }

  // The logs group's state (logs_model.h).
  LogModel& logs() { return logs_; }
  // The access points (aps_model.h).
  ApsModel& aps() { return aps_; }
  // The jobs, with a state of their own (jobs_model.h).
  JobsModel& jobs() { return jobs_; }
  // Alert rules and config service specs (alerts_model.h).
  AlertsModel& alerts() { return alerts_; }
  // The second generation's state (v2_model.h).
  V2Model& v2() { return v2_; }

 private:
  mutable std::mutex mu_;
  std::vector<FakeStack> stacks_;
  AccountsModel accounts_;
  LogModel logs_;
  IndexModel index_;
  ContainersModel containers_;
  ContainerFilesModel files_;
  ApsModel aps_;
  JobsModel jobs_;
  AlertsModel alerts_;
  V2Model v2_;
  std::vector<Fault> faults_;
  std::atomic<int> next_ip_ = 0;  // apart from mu_: Edit's callers take addresses
};

}  // namespace vurn::fake
