// Records of the second generation's services, pods, processes and volumes,
// with their JSON tables.
//
// Conventions of every record of the package: integers are signed 64-bit
// unless a member says otherwise; a list or map that is absent (nullopt) is
// written as null; members marked "omitted when empty" are left out when
// empty; a missing key leaves the member empty when reading. Maps are keyed
// by the name of the record they hold.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/time.h"

namespace vurn::api {

using Strings = std::optional<std::vector<std::string>>;
template <class T>
using Named = std::optional<std::map<std::string, T>>;

struct PodRes {
  int64_t MaxCpuMC = 0;
  int64_t MaxMemMB = 0;
  int64_t ReservedCpuMC = 0;
  int64_t ReservedMemMB = 0;
};
constexpr auto JsonFields(json::Of<PodRes>) {
  return json::Fields(json::F("maxCpuMC", &PodRes::MaxCpuMC),
                      json::F("maxMemMB", &PodRes::MaxMemMB),
                      json::F("reservedCpuMC", &PodRes::ReservedCpuMC),
                      json::F("reservedMemMB", &PodRes::ReservedMemMB));
}

struct PodVolume {
  std::string Type;
  uint64_t SizeMB = 0;
  std::string Fs;
};
constexpr auto JsonFields(json::Of<PodVolume>) {
  return json::Fields(json::F("type", &PodVolume::Type), json::F("sizeMB", &PodVolume::SizeMB),
                      json::F("fs", &PodVolume::Fs));
}

struct PodGPU {
  std::string Model;
  int64_t Number = 0;
};
constexpr auto JsonFields(json::Of<PodGPU>) {
  return json::Fields(json::F("model", &PodGPU::Model), json::F("number", &PodGPU::Number));
}

struct RestartPolicy {
  std::string Mode;
  int64_t MaxRetryCount = 0;
};
constexpr auto JsonFields(json::Of<RestartPolicy>) {
  return json::Fields(json::F("mode", &RestartPolicy::Mode),
                      json::F("maxRetryCount", &RestartPolicy::MaxRetryCount));
}

struct LogFilePathConfig {
  Strings Patterns;  // omitted when empty
};
constexpr auto JsonFields(json::Of<LogFilePathConfig>) {
  return json::Fields(json::F("patterns", &LogFilePathConfig::Patterns, json::kOmitEmpty));
}

struct MountSpec {
  std::string Volume;
  bool ReadOnly = false;
};
constexpr auto JsonFields(json::Of<MountSpec>) {
  return json::Fields(json::F("volume", &MountSpec::Volume),
                      json::F("readOnly", &MountSpec::ReadOnly));
}

// A process of a pod, or of a job task.
struct ProcSpec {
  Strings Metadata;
  std::string Image;
  Strings Command;
  std::string WorkDir;
  Strings Env;
  api::RestartPolicy RestartPolicy;
  Named<std::vector<LogFilePathConfig>> LogFilePath;
  Named<MountSpec> Mounts;
  int64_t RunPriority = 0;
  int64_t StopWaitSec = 0;
  bool DisableAutoStart = false;
  Strings Postscript;
};
constexpr auto JsonFields(json::Of<ProcSpec>) {
  return json::Fields(
      json::F("metadata", &ProcSpec::Metadata), json::F("image", &ProcSpec::Image),
      json::F("command", &ProcSpec::Command), json::F("workDir", &ProcSpec::WorkDir),
      json::F("env", &ProcSpec::Env), json::F("restartPolicy", &ProcSpec::RestartPolicy),
      json::F("logFilePath", &ProcSpec::LogFilePath), json::F("mounts", &ProcSpec::Mounts),
      json::F("runPriority", &ProcSpec::RunPriority),
      json::F("stopWaitSec", &ProcSpec::StopWaitSec),
      json::F("disableAutoStart", &ProcSpec::DisableAutoStart),
      json::F("postscript", &ProcSpec::Postscript));
}

struct PodSpec {
  Strings Metadata;
  int64_t MaxInactive = 0;
  bool Stateful = false;
  PodRes Res;
  Named<PodVolume> Volumes;
  Strings Hosts;
  Named<ProcSpec> Processes;
  PodGPU GPU;
};
constexpr auto JsonFields(json::Of<PodSpec>) {
  return json::Fields(json::F("metadata", &PodSpec::Metadata),
                      json::F("maxInactive", &PodSpec::MaxInactive),
                      json::F("stateful", &PodSpec::Stateful), json::F("res", &PodSpec::Res),
                      json::F("volumes", &PodSpec::Volumes), json::F("hosts", &PodSpec::Hosts),
                      json::F("processes", &PodSpec::Processes), json::F("GPU", &PodSpec::GPU));
}

struct PodVersion {
  std::string Hid;  // an update of the pod names it as its base
  Strings Ips;
  api::PodSpec PodSpec;
  json::Time Ctime;
  int64_t Progress = 0;
};
constexpr auto JsonFields(json::Of<PodVersion>) {
  return json::Fields(json::F("hid", &PodVersion::Hid), json::F("ips", &PodVersion::Ips),
                      json::F("podSpec", &PodVersion::PodSpec),
                      json::F("ctime", &PodVersion::Ctime),
                      json::F("progress", &PodVersion::Progress));
}

// A pod as read; the /v2/pods/ paths address it by Ip.
struct PodGetConfig {
  int64_t InstanceNum = 0;
  std::string Ip;                                // omitted when empty
  Strings AccessAs;                              // omitted when empty
  std::optional<std::vector<PodVersion>> Items;  // the last is the latest version
};
constexpr auto JsonFields(json::Of<PodGetConfig>) {
  return json::Fields(json::F("instanceNum", &PodGetConfig::InstanceNum),
                      json::F("ip", &PodGetConfig::Ip, json::kOmitEmpty),
                      json::F("accessAs", &PodGetConfig::AccessAs, json::kOmitEmpty),
                      json::F("items", &PodGetConfig::Items));
}

struct PodWarmUpConfig {
  int64_t Weight = 0;
  int64_t TtlSec = 0;
};
constexpr auto JsonFields(json::Of<PodWarmUpConfig>) {
  return json::Fields(json::F("weight", &PodWarmUpConfig::Weight),
                      json::F("ttlSec", &PodWarmUpConfig::TtlSec));
}

struct LbUpstream {
  int64_t DefaultWeight = 0;
  std::optional<std::vector<PodWarmUpConfig>> WarmUp;
};
constexpr auto JsonFields(json::Of<LbUpstream>) {
  return json::Fields(json::F("defaultWeight", &LbUpstream::DefaultWeight),
                      json::F("warmUp", &LbUpstream::WarmUp));
}

struct LbOptions {
  Strings NextUpstream;
  int64_t NextUpstreamTries = 0;
  int64_t MaxFails = 0;
  int64_t FailTimeMs = 0;
  int64_t TcpSessionTimeoutS = 0;
  int64_t HttpSessionTimeoutS = 0;
};
constexpr auto JsonFields(json::Of<LbOptions>) {
  return json::Fields(json::F("nextUpstream", &LbOptions::NextUpstream),
                      json::F("nextUpstreamTries", &LbOptions::NextUpstreamTries),
                      json::F("maxFails", &LbOptions::MaxFails),
                      json::F("failTimeMs", &LbOptions::FailTimeMs),
                      json::F("tcpSessionTimeoutS", &LbOptions::TcpSessionTimeoutS),
                      json::F("httpSessionTimeoutS", &LbOptions::HttpSessionTimeoutS));
}

// A service's load balancer as read.
struct LbGetSpec {
  std::string Sip;  // omitted when empty, as every member but Options
  Strings AccessAs;
  std::optional<std::map<std::string, std::string>> Protos;
  LbOptions Options;
  Named<LbUpstream> Upstream;
};
constexpr auto JsonFields(json::Of<LbGetSpec>) {
  return json::Fields(json::F("sip", &LbGetSpec::Sip, json::kOmitEmpty),
                      json::F("accessAs", &LbGetSpec::AccessAs, json::kOmitEmpty),
                      json::F("protos", &LbGetSpec::Protos, json::kOmitEmpty),
                      json::F("options", &LbGetSpec::Options),
                      json::F("upstream", &LbGetSpec::Upstream, json::kOmitEmpty));
}

// The result of GetService; every member omitted when empty.
struct ServiceGetSpec {
  std::string Title;
  Strings Metadata;
  std::optional<LbGetSpec> Lb;
  Named<PodGetConfig> Pods;
};
constexpr auto JsonFields(json::Of<ServiceGetSpec>) {
  return json::Fields(json::F("title", &ServiceGetSpec::Title, json::kOmitEmpty),
                      json::F("metadata", &ServiceGetSpec::Metadata, json::kOmitEmpty),
                      json::F("lb", &ServiceGetSpec::Lb, json::kOmitEmpty),
                      json::F("pods", &ServiceGetSpec::Pods, json::kOmitEmpty));
}

// Another record than vurnsdk::ServiceInfo.
struct ServiceInfo {
  std::string Name;  // as GetService takes it
  std::string Title;
};
constexpr auto JsonFields(json::Of<ServiceInfo>) {
  return json::Fields(json::F("name", &ServiceInfo::Name), json::F("title", &ServiceInfo::Title));
}

// The result of ListServices.
using ServicesInfo = std::vector<ServiceInfo>;

}  // namespace vurn::api
