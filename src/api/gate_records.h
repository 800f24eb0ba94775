// Records of gates, floating IPs, jobs and job instances, with their JSON
// tables. Conventions as in service_records.h. JobInfo and JobInstance are
// other records than vurnsdk's of the same names.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/enums.h"
#include "api/service_records.h"
#include "json/record.h"
#include "json/time.h"

namespace vurn::api {

// The body of CreateGates and UpdateGates.
struct postGateArgs {
  std::string Ip;  // omitted when empty
  // The type keeps a port within 0 to 65535; a larger number is cut before it gets here.
  uint16_t Port = 0;
};
// Pairs each JSON key with a member, so renaming a member leaves the wire form alone. Port has no
// omit flag: an empty Ip with port 80 gives just "port": 80, and port 0 is still written.
constexpr auto JsonFields(json::Of<postGateArgs>) {
  return json::Fields(json::F("ip", &postGateArgs::Ip, json::kOmitEmpty),
                      json::F("port", &postGateArgs::Port));
}

// The body of GatesPubDomain and GatesUnpubDomain.
struct gatesDomainArgs {
  std::string Domain;
};
constexpr auto JsonFields(json::Of<gatesDomainArgs>) {
  return json::Fields(json::F("domain", &gatesDomainArgs::Domain));
}

// A gate as read; all but the id omitted when empty.
struct GatesRet {
  std::string Id;
  std::string Ip;
  // Wider than the uint16_t that CreateGates and UpdateGates take. Check the range before passing
  // it back, since 65537 would silently become 1.
  int64_t Port = 0;
  Strings Domains;
};
// Port 0 counts as empty here and is left out on writing, unlike in postGateArgs.
constexpr auto JsonFields(json::Of<GatesRet>) {
  return json::Fields(json::F("id", &GatesRet::Id), json::F("ip", &GatesRet::Ip, json::kOmitEmpty),
                      json::F("port", &GatesRet::Port, json::kOmitEmpty),
                      json::F("domains", &GatesRet::Domains, json::kOmitEmpty));
}

// The body of AllocFloatingIp. With no Provider set, the object has no keys.
struct FloatingIpAllcOptions {
  std::string Provider;  // omitted when empty
};
constexpr auto JsonFields(json::Of<FloatingIpAllcOptions>) {
  return json::Fields(json::F("provider", &FloatingIpAllcOptions::Provider, json::kOmitEmpty));
}

// What AllocFloatingIp returns: the address, without the provider or backend.
struct FloatingIpAllocRet {
  std::string FloatingIp;
};
constexpr auto JsonFields(json::Of<FloatingIpAllocRet>) {
  return json::Fields(json::F("floatingIp", &FloatingIpAllocRet::FloatingIp));
}

// One entry of ListFloatingIps. It names its own address but has no ports; GetFloatingIp gives
// those.
struct FloatingIpInfo {
  std::string FloatingIp;
  std::string Provider;
  std::string Backend;
};
constexpr auto JsonFields(json::Of<FloatingIpInfo>) {
  return json::Fields(json::F("floatingIp", &FloatingIpInfo::FloatingIp),
                      json::F("provider", &FloatingIpInfo::Provider),
                      json::F("backend", &FloatingIpInfo::Backend));
}

// A value in FloatingIpRet's Ports. The port number is the map key and is not repeated here.
struct FloatingPortInfo {
  VelkProto Proto{};
};
constexpr auto JsonFields(json::Of<FloatingPortInfo>) {
  return json::Fields(json::F("proto", &FloatingPortInfo::Proto));
}

// What GetFloatingIp returns. The address is not among the members, so a caller must keep the one
// it asked for.
struct FloatingIpRet {
  std::string Backend;
  std::string Provider;
  Named<FloatingPortInfo> Ports;  // keyed by the port's decimal text
};
constexpr auto JsonFields(json::Of<FloatingIpRet>) {
  return json::Fields(json::F("backend", &FloatingIpRet::Backend),
                      json::F("provider", &FloatingIpRet::Provider),
                      json::F("ports", &FloatingIpRet::Ports));
}

// The body of BindFloatingIpBackend; the floating IP itself travels in the path.
struct BindFloatingIpArgs {
  std::string Backend;
};
constexpr auto JsonFields(json::Of<BindFloatingIpArgs>) {
  return json::Fields(json::F("backend", &BindFloatingIpArgs::Backend));
}

// The body of SetFloatingIpPort, with the port number in the path. Proto starts at 0, which is
// neither TCP (6) nor UDP (17), and is written even so; set it before the call.
struct SetFloatingIpPortArgs {
  VelkProto Proto{};
};
constexpr auto JsonFields(json::Of<SetFloatingIpPortArgs>) {
  return json::Fields(json::F("proto", &SetFloatingIpPortArgs::Proto));
}

// The limits of a task's instances, held by TaskSpec. No key has an omit flag, so a limit left at
// 0 is sent as 0.
struct ResourceLimit {
  int64_t Cpu = 0;
  int64_t Disk = 0;
  int64_t Mem = 0;
};
constexpr auto JsonFields(json::Of<ResourceLimit>) {
  return json::Fields(json::F("cpu", &ResourceLimit::Cpu), json::F("disk", &ResourceLimit::Disk),
                      json::F("mem", &ResourceLimit::Mem));
}

// One task of a job. It has no name of its own: the name is its key in the TaskSpec map of the job
// records below.
struct TaskSpec {
  ProcSpec Process;
  int32_t InstanceNum = 0;
  ResourceLimit InstanceResourceLimit;
  int64_t InstanceTimeout = 0;
  Strings Deps;  // the tasks this one depends on
};
// No omit flags, so a default TaskSpec still writes all five keys, with the resource limit as a
// nested object.
constexpr auto JsonFields(json::Of<TaskSpec>) {
  return json::Fields(
      json::F("process", &TaskSpec::Process), json::F("instanceNum", &TaskSpec::InstanceNum),
      json::F("instanceResourceLimit", &TaskSpec::InstanceResourceLimit),
      json::F("instanceTimeout", &TaskSpec::InstanceTimeout), json::F("deps", &TaskSpec::Deps));
}

// Both members start at 0, which has no name in either enumeration. A schedule must be filled in
// to mean something: mode 1 is "auto" and 2 "manual", at 1 is "now".
struct Schedule {
  ScheduleMode Mode{};
  ScheduleAt At{};
};
constexpr auto JsonFields(json::Of<Schedule>) {
  return json::Fields(json::F("mode", &Schedule::Mode), json::F("at", &Schedule::At));
}

// The body of NewJob.
struct JobSpec {
  std::string Name;
  std::string Desc;
  // The api:: prefix is needed because the member has the same name as its type; without it the
  // name would change meaning inside the struct.
  Named<api::TaskSpec> TaskSpec;
  api::Schedule Schedule;
};
// The job's name goes in the body, as NewJob posts to the collection path.
constexpr auto JsonFields(json::Of<JobSpec>) {
  return json::Fields(json::F("name", &JobSpec::Name), json::F("desc", &JobSpec::Desc),
                      json::F("taskSpec", &JobSpec::TaskSpec),
                      json::F("schedule", &JobSpec::Schedule));
}

// The body of UpdateJob; the platform reads these keys capitalised.
struct JobUpdateSpec {
  // Written even when empty, so an update that leaves Desc unset sends an empty string.
  std::string Desc;
  Named<api::TaskSpec> TaskSpec;
  // With no omit flag on its key, an absent schedule is sent as null, where JobSpec sends a
  // schedule object.
  std::optional<api::Schedule> Schedule;  // null when absent
};
// Kept apart from JobSpec's table because the case of the keys differs. There is no name key:
// UpdateJob puts the job in the path.
constexpr auto JsonFields(json::Of<JobUpdateSpec>) {
  return json::Fields(json::F("Desc", &JobUpdateSpec::Desc),
                      json::F("TaskSpec", &JobUpdateSpec::TaskSpec),
                      json::F("Schedule", &JobUpdateSpec::Schedule));
}

// The short form of an instance, listed in JobInfo. GetJobInstance returns the longer
// JobInstanceInfo, which adds the job's description, its specification and the tasks.
struct JobInstance {
  std::string Id;
  JobInstanceStatus Status{};
  json::Time Created;
  json::Time Started;
  json::Time Finished;
};
constexpr auto JsonFields(json::Of<JobInstance>) {
  return json::Fields(json::F("id", &JobInstance::Id), json::F("status", &JobInstance::Status),
                      json::F("created", &JobInstance::Created),
                      json::F("started", &JobInstance::Started),
                      json::F("finished", &JobInstance::Finished));
}

// What GetJob returns, and one entry of ListJob: JobSpec's four members under the same keys, plus
// the job's instances.
struct JobInfo {
  std::string Name;
  std::string Desc;
  Named<api::TaskSpec> TaskSpec;
  api::Schedule Schedule;
  // Optional, so that an absent list stays distinct from an empty one; test it before use.
  std::optional<std::vector<JobInstance>> JobInstances;
};
constexpr auto JsonFields(json::Of<JobInfo>) {
  return json::Fields(json::F("name", &JobInfo::Name), json::F("desc", &JobInfo::Desc),
                      json::F("taskSpec", &JobInfo::TaskSpec),
                      json::F("schedule", &JobInfo::Schedule),
                      json::F("jobInstances", &JobInfo::JobInstances));
}

// RunJob's answer: an instance id, without any status.
struct JobRunResponse {
  std::string InstanceId;
};
constexpr auto JsonFields(json::Of<JobRunResponse>) {
  return json::Fields(json::F("instanceId", &JobRunResponse::InstanceId));
}

// One task within a JobInstanceInfo. Its Status is a TaskInstanceStatus, whose text for 0 is
// "[nil]", while the job instance's own status shows "nil".
struct Task {
  std::string Id;
  std::string Name;
  int32_t Idx = 0;
  json::Time Created;
  json::Time Started;
  json::Time Finished;
  TaskInstanceStatus Status{};
};
constexpr auto JsonFields(json::Of<Task>) {
  return json::Fields(json::F("id", &Task::Id), json::F("name", &Task::Name),
                      json::F("idx", &Task::Idx), json::F("created", &Task::Created),
                      json::F("started", &Task::Started), json::F("finished", &Task::Finished),
                      json::F("status", &Task::Status));
}

// What GetJobInstance returns. It holds the name, description, task specification and schedule
// itself, so reading it needs no second call for the job.
struct JobInstanceInfo {
  std::string Id;
  uint64_t App = 0;
  std::string Name;
  std::string Desc;
  Named<api::TaskSpec> TaskSpec;  // "task_spec" here, unlike JobInfo's "taskSpec"
  api::Schedule Schedule;
  JobInstanceStatus Status{};
  json::Time Created;
  json::Time Started;
  json::Time Finished;
  // Optional, as JobInstances is in JobInfo: absent and empty are different states.
  std::optional<std::vector<Task>> Tasks;
};
// Written out separately from JobInfo's table because of the "task_spec" key; sharing one table
// would lose the specifications in one of the two records.
constexpr auto JsonFields(json::Of<JobInstanceInfo>) {
  return json::Fields(
      json::F("id", &JobInstanceInfo::Id), json::F("app", &JobInstanceInfo::App),
      json::F("name", &JobInstanceInfo::Name), json::F("desc", &JobInstanceInfo::Desc),
      json::F("task_spec", &JobInstanceInfo::TaskSpec),
      json::F("schedule", &JobInstanceInfo::Schedule), json::F("status", &JobInstanceInfo::Status),
      json::F("created", &JobInstanceInfo::Created), json::F("started", &JobInstanceInfo::Started),
      json::F("finished", &JobInstanceInfo::Finished), json::F("tasks", &JobInstanceInfo::Tasks));
}

}  // namespace vurn::api
