// The fake platform's in-memory state: stacks and their services.
//
// Model is not copyable; every method may be called from several threads.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "fake/accounts_model.h"
#include "fake/container_files_model.h"
#include "fake/containers_model.h"
#include "fake/logs_model.h"
#include "fake/index_model.h"
#include "fake/aps_model.h"
#include "fake/jobs_model.h"

namespace vurn::fake {

struct FakeService {
  std::string name;
  std::vector<std::string> container_ips;
};

struct FakeStack {
  std::string name;
  std::vector<FakeService> services;  // in the order the platform lists them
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

  // Replaces the whole state with a JSON text of the form
  //   {"stacks": [{"name": "default",
  //                "services": [{"name": "web", "containerIps": ["10.0.0.2"]}]}]}
  // Missing lists are empty. On an error (text that is not JSON, a member of
  // the wrong kind, a stack or service without a name) the state is unchanged.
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
};

}  // namespace vurn::fake
