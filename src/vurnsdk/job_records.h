// Records of jobs and job instances, with their JSON tables.
//
// JobTaskSpec, JobTaskSpecEx and UpdateJobArgs tell an absent list (key left
// out) from a present empty one ([]), as ServiceSpec does; reading is plain:
// [] gives a present empty list, null or a missing key an absent one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/time.h"
#include "vurnsdk/stack_records.h"

namespace vurn::vurnsdk {

// The state of a job run or instance; the platform's texts pass unchanged.
using JobStatus = std::string;

// One task of a job. It holds no name: the owning map's key is what tells tasks apart. The same
// record is sent in CreateJobArgs and UpdateJobArgs and read back in JobInfo and JobInstance, so a
// change to its table alters both directions.
struct JobTaskSpec {
  std::string Image;
  std::optional<std::vector<std::string>> Command;
  std::optional<std::vector<std::string>> EntryPoint;
  std::optional<std::vector<std::string>> Envs;
  std::optional<std::vector<std::string>> Hosts;
  std::optional<std::vector<LogCollectorSpec>> LogCollectors;
  std::optional<std::vector<ConfSpec>> Confs;
  std::optional<std::vector<std::string>> Deps;  // left out when absent and when empty
  std::string WorkDir;
  // Zero counts as not set: the key is left out, so a body cannot ask for zero instances
  // explicitly.
  int64_t InstanceNum = 0;
  std::string UnitType;
};
// Members are bound by pointer, so the struct's order need not match the table's. The omit rule
// decides what an empty list means on the wire: a present empty Command is written as "command":
// [], while a present empty Deps writes no key.
constexpr auto JsonFields(json::Of<JobTaskSpec>) {
  using S = JobTaskSpec;
  return json::Fields(
      json::F("command", &S::Command, json::kOmitAbsent),
      json::F("entryPoint", &S::EntryPoint, json::kOmitAbsent),
      json::F("envs", &S::Envs, json::kOmitAbsent), json::F("hosts", &S::Hosts, json::kOmitAbsent),
      json::F("logCollectors", &S::LogCollectors, json::kOmitAbsent),
      json::F("confs", &S::Confs, json::kOmitAbsent), json::F("image", &S::Image, json::kOmitEmpty),
      json::F("deps", &S::Deps, json::kOmitEmpty),
      json::F("workDir", &S::WorkDir, json::kOmitEmpty),
      json::F("instanceNum", &S::InstanceNum, json::kOmitEmpty),
      json::F("unitType", &S::UnitType, json::kOmitEmpty));
}

// The override of one task for one run: JobTaskSpec without the image.
struct JobTaskSpecEx {
  std::string WorkDir;
  std::optional<std::vector<LogCollectorSpec>> LogCollectors;
  std::optional<std::vector<ConfSpec>> Confs;
  std::optional<std::vector<std::string>> Command;
  std::optional<std::vector<std::string>> EntryPoint;
  std::optional<std::vector<std::string>> Envs;
  std::optional<std::vector<std::string>> Hosts;
  std::string UnitType;
  // Unlike JobTaskSpec::Deps, a present empty list is written here, as [], so an override can tell
  // "no dependencies" from "not overridden".
  std::optional<std::vector<std::string>> Deps;
  // The initializer matters: a number left indeterminate would pass for a set one and be written
  // into the override.
  int64_t InstanceNum = 0;
};
// Each key has an omit rule, so an override names only what it changes: with nothing but
// InstanceNum = 3 set, the body holds "instanceNum": 3 and no other key.
constexpr auto JsonFields(json::Of<JobTaskSpecEx>) {
  using S = JobTaskSpecEx;
  return json::Fields(json::F("logCollectors", &S::LogCollectors, json::kOmitAbsent),
                      json::F("confs", &S::Confs, json::kOmitAbsent),
                      json::F("command", &S::Command, json::kOmitAbsent),
                      json::F("entryPoint", &S::EntryPoint, json::kOmitAbsent),
                      json::F("envs", &S::Envs, json::kOmitAbsent),
                      json::F("hosts", &S::Hosts, json::kOmitAbsent),
                      json::F("deps", &S::Deps, json::kOmitAbsent),
                      json::F("workDir", &S::WorkDir, json::kOmitEmpty),
                      json::F("unitType", &S::UnitType, json::kOmitEmpty),
                      json::F("instanceNum", &S::InstanceNum, json::kOmitEmpty));
}

// A job as ListJobs and GetJob return it. The job calls only decode this record; changes go out
// through CreateJobArgs and UpdateJobArgs, which carry the omit rules this table does not need.
struct JobInfo {
  std::vector<std::string> Metadata;
  std::string Name;
  // Keyed like the Spec of the argument records, so an entry read here can be copied into
  // UpdateJobArgs::Spec without conversion.
  std::map<std::string, JobTaskSpec> Spec;
  int64_t Revision = 0;
  std::string RunAt;  // the schedule
  int64_t Timeout = 0;
  std::string Mode;  // "manual": started on request only
  json::Time LastRun;
  JobStatus LastStatus;
  std::vector<std::string> JobInstances;  // ids, as the platform orders them
  json::Time Created;
  json::Time Updated;
};
constexpr auto JsonFields(json::Of<JobInfo>) {
  using J = JobInfo;
  return json::Fields(
      json::F("metadata", &J::Metadata), json::F("name", &J::Name), json::F("spec", &J::Spec),
      json::F("revision", &J::Revision), json::F("runAt", &J::RunAt),
      json::F("timeout", &J::Timeout), json::F("mode", &J::Mode), json::F("lastRun", &J::LastRun),
      json::F("lastStatus", &J::LastStatus), json::F("jobInstances", &J::JobInstances),
      json::F("created", &J::Created), json::F("updated", &J::Updated));
}

// One task within a JobInstance. ID is read from "taskId", not "id". Status is a plain string, the
// same type that JobStatus names, so the two compare directly.
struct JobTask {
  std::string ID;
  std::string Name;
  int64_t Index = 0;
  std::string Status;
  json::Time CreatedAt;
  json::Time StartedAt;
  json::Time FinishedAt;
};
constexpr auto JsonFields(json::Of<JobTask>) {
  using T = JobTask;
  return json::Fields(json::F("taskId", &T::ID), json::F("name", &T::Name),
                      json::F("index", &T::Index), json::F("status", &T::Status),
                      json::F("createdAt", &T::CreatedAt), json::F("startedAt", &T::StartedAt),
                      json::F("finishedAt", &T::FinishedAt));
}

// One run of a job, as GetJobInstance returns it. It has a task map of its own beside the run's
// Tasks: Spec holds the settings, Tasks the state and times.
struct JobInstance {
  std::string InstanceID;
  std::string Name;
  std::map<std::string, JobTaskSpec> Spec;
  JobStatus Status;
  std::vector<JobTask> Tasks;
  json::Time CreatedAt;
  json::Time StartedAt;
  json::Time FinishedAt;
};
constexpr auto JsonFields(json::Of<JobInstance>) {
  using I = JobInstance;
  return json::Fields(json::F("instanceId", &I::InstanceID), json::F("name", &I::Name),
                      json::F("spec", &I::Spec), json::F("status", &I::Status),
                      json::F("tasks", &I::Tasks), json::F("createdAt", &I::CreatedAt),
                      json::F("startedAt", &I::StartedAt), json::F("finishedAt", &I::FinishedAt));
}

// "spec" is null when absent; "mode" is always sent.
struct CreateJobArgs {
  std::string Name;
  // An absent map is written as "spec": null and a present empty one as {}; kAlways keeps the key
  // in both cases.
  std::optional<std::map<std::string, JobTaskSpec>> Spec;
  std::string Mode;
  // Not optional, unlike in UpdateJobArgs: on creation an empty list and no list mean the same,
  // and both leave the key out.
  std::vector<std::string> Metadata;
  std::string RunAt;
  int64_t Timeout = 0;
};
constexpr auto JsonFields(json::Of<CreateJobArgs>) {
  using A = CreateJobArgs;
  return json::Fields(json::F("name", &A::Name), json::F("spec", &A::Spec, json::kAlways),
                      json::F("mode", &A::Mode, json::kAlways),
                      json::F("metadata", &A::Metadata, json::kOmitEmpty),
                      json::F("runAt", &A::RunAt, json::kOmitEmpty),
                      json::F("timeout", &A::Timeout, json::kOmitEmpty));
}

// Every key but "metadata" is left out when empty; "metadata" when absent.
struct UpdateJobArgs {
  // Optional because an update needs three cases: absent leaves the key out, a present empty list
  // sends [], and a filled one sends its items.
  std::optional<std::vector<std::string>> Metadata;
  // An empty map leaves the key out, so an update cannot send a spec without tasks. The same holds
  // for an empty RunAt or Mode and a zero Timeout: these values cannot be sent through this
  // record.
  std::map<std::string, JobTaskSpec> Spec;
  std::string RunAt;
  int64_t Timeout = 0;
  std::string Mode;
};
constexpr auto JsonFields(json::Of<UpdateJobArgs>) {
  using A = UpdateJobArgs;
  return json::Fields(json::F("metadata", &A::Metadata, json::kOmitAbsent),
                      json::F("spec", &A::Spec, json::kOmitEmpty),
                      json::F("runAt", &A::RunAt, json::kOmitEmpty),
                      json::F("timeout", &A::Timeout, json::kOmitEmpty),
                      json::F("mode", &A::Mode, json::kOmitEmpty));
}

// The tasks to change for one run; without any the body is {}.
struct RunJobArgs {
  // The omit rule looks at the map, not at its entries: one key with an untouched JobTaskSpecEx
  // still writes "spec", with {} under that key.
  std::map<std::string, JobTaskSpecEx> Spec;
};
constexpr auto JsonFields(json::Of<RunJobArgs>) {
  return json::Fields(json::F("spec", &RunJobArgs::Spec, json::kOmitEmpty));
}

// RunJob's answer. The key is "jobInstanceId" here but "instanceId" in JobInstance, so neither
// table can read the other's text.
struct JobInstanceID {
  std::string ID;
};
constexpr auto JsonFields(json::Of<JobInstanceID>) {
  return json::Fields(json::F("jobInstanceId", &JobInstanceID::ID));
}

}  // namespace vurn::vurnsdk
