// The fake platform's jobs: JobInfo and JobInstance objects kept as the JSON
// the routes answer. Not copyable; every method may be called from several
// threads.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vurn::fake {

class JobsModel {
 public:
  using Json = nlohmann::ordered_json;
  JobsModel() = default;
  JobsModel(const JobsModel&) = delete;
  JobsModel& operator=(const JobsModel&) = delete;

  // Replaces the jobs with the state file's "jobs" list (none when it is
  // missing): JobInfo objects, each with an optional "instances" list of
  // JobInstance objects that PutInstance adds in order. On an error nothing
  // changes.
  Err LoadJson(std::string_view text);
  // Adds the job (keyed by its "name"), or replaces it where it stands.
  void PutJob(Json job);
  // Adds the instance (keyed by its "instanceId") to the job `name`, and
  // its id to the job's "jobInstances" when it is not there yet.
  void PutInstance(const std::string& name, Json instance);
  std::vector<Json> Jobs() const;
  std::optional<Json> Job(const std::string& name) const;
  std::optional<Json> Instance(const std::string& name, const std::string& id) const;
  // Whether there was such a job (its instances go with it).
  bool DeleteJob(const std::string& name);
  bool DeleteInstance(const std::string& name, const std::string& id);

 private:
  struct Entry {
    Json job;
    std::vector<Json> instances;
  };
  Entry* Find(const std::string& name);
  const Entry* Find(const std::string& name) const;
  mutable std::mutex mu_;
  std::vector<Entry> jobs_;
};

}  // namespace vurn::fake
