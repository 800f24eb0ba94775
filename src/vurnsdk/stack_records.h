// Records of the platform's stacks and services, with their JSON tables.
//
// Lists are optional so that an absent list (null or a missing key) stays
// apart from a present empty one ([]); records whose keys the platform always
// writes use kAlways, which writes an absent list as null. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/time.h"

namespace vurn::vurnsdk {

using Status = std::string;  // "RUNNING", "NOT-RUNNING", ...
using State = std::string;   // "DEPLOYED", "STOPPED", ...
using TextList = std::optional<std::vector<std::string>>;

// Element of ListStacks and result of GetStack. It carries only the names of the services;
// ListServices gives their full records.
struct StackInfo {
  bool IsDeployed = false;
  TextList Metadata;
  std::string Name;
  TextList Services;  // the names of the stack's services
  // The type is qualified because the member has the same name: an unqualified Status would change
  // its meaning inside the class once the member is declared.
  vurnsdk::Status Status;
};
// The table ties each JSON key to a member. A member can be renamed freely as long as its key text
// stays, because the key is what the platform sees.
constexpr auto JsonFields(json::Of<StackInfo>) {
  return json::Fields(json::F("isDeployed", &StackInfo::IsDeployed),
                      json::F("metadata", &StackInfo::Metadata), json::F("name", &StackInfo::Name),
                      json::F("services", &StackInfo::Services),
                      json::F("status", &StackInfo::Status));
}

// Shared by ServiceSpec and ServiceSpecExport, so a change to its keys alters both what is sent
// and what is read.
struct LogCollectorSpec {
  std::string Directory;
  TextList Patterns;  // file name patterns
};
constexpr auto JsonFields(json::Of<LogCollectorSpec>) {
  return json::Fields(json::F("directory", &LogCollectorSpec::Directory),
                      json::F("patterns", &LogCollectorSpec::Patterns));
}

// Shared by ServiceSpec and ServiceSpecExport in the same way as LogCollectorSpec.
struct ConfSpec {
  std::string Namespace;
  TextList Files;
};
constexpr auto JsonFields(json::Of<ConfSpec>) {
  return json::Fields(json::F("namespace", &ConfSpec::Namespace),
                      json::F("files", &ConfSpec::Files));
}

// Used when a service is created, exported and inspected. ExtendVolumeArgs later replaces the
// UnitType given here.
struct VolumeSpec {
  std::string FsType;
  std::string MountPath;
  std::string Name;
  std::string UnitType;  // size unit
};
constexpr auto JsonFields(json::Of<VolumeSpec>) {
  return json::Fields(
      json::F("fsType", &VolumeSpec::FsType), json::F("mountPath", &VolumeSpec::MountPath),
      json::F("name", &VolumeSpec::Name), json::F("unitType", &VolumeSpec::UnitType));
}

// A service's container settings as the platform reports them: every key
// always written.
struct ServiceSpecExport {
  std::string AutoRestart;
  TextList Command;
  TextList EntryPoint;
  TextList Envs;
  TextList Hosts;
  std::string Image;
  std::optional<std::vector<LogCollectorSpec>> LogCollectors;
  std::optional<std::vector<ConfSpec>> Confs;
  int64_t StopGraceSec = 0;
  std::string WorkDir;
  std::string UnitType;  // "1U1G", ...
};
// No key has an omit option here, unlike in the ServiceSpec table, though eleven of the keys are
// the same. Adding a setting to both records therefore means choosing an option for it there.
constexpr auto JsonFields(json::Of<ServiceSpecExport>) {
  using S = ServiceSpecExport;
  return json::Fields(json::F("autoRestart", &S::AutoRestart), json::F("command", &S::Command),
                      json::F("entryPoint", &S::EntryPoint), json::F("envs", &S::Envs),
                      json::F("hosts", &S::Hosts), json::F("image", &S::Image),
                      json::F("logCollectors", &S::LogCollectors), json::F("confs", &S::Confs),
                      json::F("stopGraceSec", &S::StopGraceSec), json::F("workDir", &S::WorkDir),
                      json::F("unitType", &S::UnitType));
}

// The specification a write sends. Its encoding tells an absent list (key
// left out) from a present empty one ([]); the other keys are left out when
// empty; the keys stand in the platform's fixed order.
struct ServiceSpec {
  // The members stand in the order of ServiceSpecExport, not in the order of the keys; the table
  // below alone decides what is written first.
  std::string AutoRestart;
  TextList Command;
  TextList EntryPoint;
  TextList Envs;
  TextList Hosts;
  std::string Image;
  std::optional<std::vector<LogCollectorSpec>> LogCollectors;
  std::optional<std::vector<ConfSpec>> Confs;
  // Zero counts as empty, so the key is left out and the platform cannot tell a grace of 0 from
  // one that was never set.
  int64_t StopGraceSec = 0;
  std::string WorkDir;
  std::string UnitType;
  // ServiceSpecExport has no such member, so a list sent here does not come back in ServiceInfo or
  // ServiceExportInfo.
  TextList GpuUUIDs;
};
// The seven lists come first with kOmitAbsent, then the five plain values with kOmitEmpty. A
// specification with Image "a:1" and a present but empty Envs encodes as
// {"envs":[],"image":"a:1"}; with Envs absent, only the image remains. Moving a line changes the
// order of the keys.
constexpr auto JsonFields(json::Of<ServiceSpec>) {
  using S = ServiceSpec;
  return json::Fields(json::F("command", &S::Command, json::kOmitAbsent),
                      json::F("entryPoint", &S::EntryPoint, json::kOmitAbsent),
                      json::F("envs", &S::Envs, json::kOmitAbsent),
                      json::F("hosts", &S::Hosts, json::kOmitAbsent),
                      json::F("logCollectors", &S::LogCollectors, json::kOmitAbsent),
                      json::F("confs", &S::Confs, json::kOmitAbsent),
                      json::F("gpuUUIDs", &S::GpuUUIDs, json::kOmitAbsent),
                      json::F("autoRestart", &S::AutoRestart, json::kOmitEmpty),
                      json::F("image", &S::Image, json::kOmitEmpty),
                      json::F("stopGraceSec", &S::StopGraceSec, json::kOmitEmpty),
                      json::F("workDir", &S::WorkDir, json::kOmitEmpty),
                      json::F("unitType", &S::UnitType, json::kOmitEmpty));
}

// Body of CreateService, and also the element of CreateStackArgs::Services, so a new stack can
// bring its services along in one call.
struct CreateServiceArgs {
  int64_t InstanceNum = 0;
  int64_t UpdateParallelism = 0;
  TextList Metadata;
  std::string Name;
  // The omit rules of ServiceSpec apply inside "spec" only; the keys of this record have no omit
  // option.
  ServiceSpec Spec;
  bool Stateful = false;
  std::optional<std::vector<VolumeSpec>> Volumes;
};
constexpr auto JsonFields(json::Of<CreateServiceArgs>) {
  using A = CreateServiceArgs;
  return json::Fields(
      json::F("instanceNum", &A::InstanceNum), json::F("updateParallelism", &A::UpdateParallelism),
      json::F("metadata", &A::Metadata), json::F("name", &A::Name), json::F("spec", &A::Spec),
      json::F("stateful", &A::Stateful), json::F("volumes", &A::Volumes));
}

// The body of CreateStack and the result of GetStackExport.
struct CreateStackArgs {
  TextList Metadata;
  std::string Name;
  // Optional, so that a stack sent without a list stays apart from one with an empty list.
  std::optional<std::vector<CreateServiceArgs>> Services;
};
// One table serves both directions: what GetStackExport reads can be passed to CreateStack
// unchanged, and a changed key affects both calls.
constexpr auto JsonFields(json::Of<CreateStackArgs>) {
  return json::Fields(json::F("metadata", &CreateStackArgs::Metadata),
                      json::F("name", &CreateStackArgs::Name),
                      json::F("services", &CreateStackArgs::Services));
}

// Metadata is all that UpdateStack changes; the stack's name comes from the path, and services
// have calls of their own.
struct UpdateStackArgs {
  TextList Metadata;
};
constexpr auto JsonFields(json::Of<UpdateStackArgs>) {
  return json::Fields(json::F("metadata", &UpdateStackArgs::Metadata));
}

// Holds neither an instance count nor volumes: the count goes through ScaleService, and existing
// volumes through ExtendServiceVolume and DeleteServiceVolume.
struct UpdateServiceArgs {
  bool ManualUpdate = false;  // true: the containers are replaced by DeployService
  TextList Metadata;
  // Encoded with the omit rules of ServiceSpec, so an empty WorkDir is not sent as an empty text
  // but not sent at all.
  ServiceSpec Spec;
  int64_t UpdateParallelism = 0;
};
constexpr auto JsonFields(json::Of<UpdateServiceArgs>) {
  using A = UpdateServiceArgs;
  return json::Fields(json::F("manualUpdate", &A::ManualUpdate), json::F("metadata", &A::Metadata),
                      json::F("spec", &A::Spec),
                      json::F("updateParallelism", &A::UpdateParallelism));
}

// The result of GetServiceExport: what CreateService would take, with the
// specification as the platform reports it.
struct ServiceExportInfo {
  // The members match CreateServiceArgs one for one except for the type of Spec, so a caller must
  // convert Spec before passing an export to CreateService.
  int64_t InstanceNum = 0;
  int64_t UpdateParallelism = 0;
  TextList Metadata;
  std::string Name;
  ServiceSpecExport Spec;
  bool Stateful = false;
  std::optional<std::vector<VolumeSpec>> Volumes;
};
// Same keys in the same order as the table of CreateServiceArgs; keep the two in step.
constexpr auto JsonFields(json::Of<ServiceExportInfo>) {
  using A = ServiceExportInfo;
  return json::Fields(
      json::F("instanceNum", &A::InstanceNum), json::F("updateParallelism", &A::UpdateParallelism),
      json::F("metadata", &A::Metadata), json::F("name", &A::Name), json::F("spec", &A::Spec),
      json::F("stateful", &A::Stateful), json::F("volumes", &A::Volumes));
}

// "PARTIAL <n>", "COMPLETE" or "ROLLBACK".
struct DeployServiceArgs {
  // Operation and count share one text, as in "PARTIAL 2". Neither this record nor DeployService
  // checks it, so a malformed value goes out as it is.
  std::string Operation;
};
constexpr auto JsonFields(json::Of<DeployServiceArgs>) {
  return json::Fields(json::F("operation", &DeployServiceArgs::Operation));
}

// Uses the same key, "instanceNum", as the count in CreateServiceArgs.
struct ScaleServiceArgs {
  int64_t InstanceNum = 0;
};
constexpr auto JsonFields(json::Of<ScaleServiceArgs>) {
  return json::Fields(json::F("instanceNum", &ScaleServiceArgs::InstanceNum));
}

// Carries only the size unit; the volume is named in the path by ExtendServiceVolume.
struct ExtendVolumeArgs {
  std::string UnitType;  // the new size unit
};
constexpr auto JsonFields(json::Of<ExtendVolumeArgs>) {
  return json::Fields(json::F("unitType", &ExtendVolumeArgs::UnitType));
}

struct SetServiceNatIPArgs {
  std::string NatIP;
};
// The key is all lower case, unlike the camel case of the other tables, and equals the last
// segment of the path it is posted to.
constexpr auto JsonFields(json::Of<SetServiceNatIPArgs>) {
  return json::Fields(json::F("natip", &SetServiceNatIPArgs::NatIP));
}

// An access point port that leads to a service.
struct ServiceApPort {
  std::string ApId;
  std::string Type;
  std::string Ip;
  std::string Domain;
  TextList UserDomains;
  // Both ports are texts in the JSON, not numbers, so a caller who needs a number must convert
  // them.
  std::string FrontendPort;
  std::string BackendPort;
  std::string Proto;
  bool Enabled = false;
};
// The address, the domain and the user domains may be missing; the other keys have no omit option.
constexpr auto JsonFields(json::Of<ServiceApPort>) {
  using P = ServiceApPort;
  return json::Fields(
      json::F("apId", &P::ApId), json::F("type", &P::Type), json::F("ip", &P::Ip, json::kOmitEmpty),
      json::F("domain", &P::Domain, json::kOmitEmpty),
      json::F("userDomains", &P::UserDomains, json::kOmitEmpty),
      json::F("frontendPort", &P::FrontendPort), json::F("backendPort", &P::BackendPort),
      json::F("proto", &P::Proto), json::F("enabled", &P::Enabled));
}

// Element of ListServices and result of GetServiceInspect.
struct ServiceInfo {
  TextList ContainerIps;
  int64_t InstanceNum = 0;
  int64_t UpdateParallelism = 0;
  TextList Metadata;
  std::string Name;
  int64_t Revision = 0;
  ServiceSpecExport Spec;
  std::string Stack;
  vurnsdk::State State;
  bool Stateful = false;
  vurnsdk::Status Status;
  // Has the same type as Spec, so the two can be compared member by member.
  ServiceSpecExport UpdateSpec;
  std::optional<std::vector<VolumeSpec>> Volumes;
  int64_t UpdateProgress = 0;
  int64_t UpdatingProgress = 0;
  json::Time CreatedAt;
  json::Time UpdatedAt;
  std::optional<std::vector<ServiceApPort>> ApPorts;
};
// Spec and UpdateSpec are read through the same nested table, so a key added to ServiceSpecExport
// appears under both "spec" and "updateSpec".
constexpr auto JsonFields(json::Of<ServiceInfo>) {
  using S = ServiceInfo;
  return json::Fields(
      json::F("containerIps", &S::ContainerIps), json::F("instanceNum", &S::InstanceNum),
      json::F("updateParallelism", &S::UpdateParallelism), json::F("metadata", &S::Metadata),
      json::F("name", &S::Name), json::F("revision", &S::Revision), json::F("spec", &S::Spec),
      json::F("stack", &S::Stack), json::F("state", &S::State), json::F("stateful", &S::Stateful),
      json::F("status", &S::Status), json::F("updateSpec", &S::UpdateSpec),
      json::F("volumes", &S::Volumes), json::F("updateProgress", &S::UpdateProgress),
      json::F("updatingProgress", &S::UpdatingProgress), json::F("createdAt", &S::CreatedAt),
      json::F("updatedAt", &S::UpdatedAt), json::F("apPorts", &S::ApPorts));
}

}  // namespace vurn::vurnsdk
