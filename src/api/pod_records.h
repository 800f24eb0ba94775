// Records the second generation's service, pod, process, volume and image
// operations write and read beyond GetService's, with the conversions from
// a service as read into a service as written. Conventions as in
// service_records.h.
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
#include "json/value.h"

namespace vurn::api {

struct Image {
  std::string Repo;
  std::string Tag;
  std::string Digest;
  json::Time Created;
  std::string AccessRights;
};
constexpr auto JsonFields(json::Of<Image>) {
  return json::Fields(json::F("repo", &Image::Repo), json::F("tag", &Image::Tag),
                      json::F("digest", &Image::Digest), json::F("created", &Image::Created),
                      json::F("access_rights", &Image::AccessRights));
}

// A pod as written.
struct PodSyncConfig {
  std::optional<api::PodSpec> PodSpec;  // null when absent
  int64_t InstanceNum = 0;              // omitted when 0, as the two below when empty
  std::string Base;                     // the "hid" of the version this one follows
  int64_t Progress = 0;
};
constexpr auto JsonFields(json::Of<PodSyncConfig>) {
  return json::Fields(json::F("podSpec", &PodSyncConfig::PodSpec),
                      json::F("instanceNum", &PodSyncConfig::InstanceNum, json::kOmitEmpty),
                      json::F("base", &PodSyncConfig::Base, json::kOmitEmpty),
                      json::F("progress", &PodSyncConfig::Progress, json::kOmitEmpty));
}

// Options always written whole.
struct LbSyncSpec {
  std::optional<std::map<std::string, std::string>> Protos;  // omitted when empty
  LbOptions Options;
  Named<LbUpstream> Upstream;  // omitted when empty
};
constexpr auto JsonFields(json::Of<LbSyncSpec>) {
  return json::Fields(json::F("protos", &LbSyncSpec::Protos, json::kOmitEmpty),
                      json::F("options", &LbSyncSpec::Options),
                      json::F("upstream", &LbSyncSpec::Upstream, json::kOmitEmpty));
}

// Each number is written whenever present, a present 0 too.
struct LbOptionsV2 {
  Strings NextUpstream;
  std::optional<int64_t> NextUpstreamTries;
  std::optional<int64_t> MaxFails;
  std::optional<int64_t> FailTimeMs;
  std::optional<int64_t> TcpSessionTimeoutS;
  std::optional<int64_t> HttpSessionTimeoutS;
};
constexpr auto JsonFields(json::Of<LbOptionsV2>) {
  return json::Fields(
      json::F("nextUpstream", &LbOptionsV2::NextUpstream),
      json::F("nextUpstreamTries", &LbOptionsV2::NextUpstreamTries, json::kOmitAbsent),
      json::F("maxFails", &LbOptionsV2::MaxFails, json::kOmitAbsent),
      json::F("failTimeMs", &LbOptionsV2::FailTimeMs, json::kOmitAbsent),
      json::F("tcpSessionTimeoutS", &LbOptionsV2::TcpSessionTimeoutS, json::kOmitAbsent),
      json::F("httpSessionTimeoutS", &LbOptionsV2::HttpSessionTimeoutS, json::kOmitAbsent));
}

struct LbSyncSpecV2 {
  std::optional<std::map<std::string, std::string>> Protos;  // null when absent
  std::optional<LbOptionsV2> Options;                        // omitted when absent
  Named<LbUpstream> Upstream;                                // null when absent
};
constexpr auto JsonFields(json::Of<LbSyncSpecV2>) {
  return json::Fields(json::F("protos", &LbSyncSpecV2::Protos),
                      json::F("options", &LbSyncSpecV2::Options, json::kOmitAbsent),
                      json::F("upstream", &LbSyncSpecV2::Upstream));
}

// A service as SyncService writes it; Lb is the only difference of the
// second form.
template <class L>
struct ServiceSyncOf {
  std::string Title;  // omitted when empty
  Strings Metadata;
  L Lb;
  Named<PodSyncConfig> Pods;
};
template <class L>
constexpr auto JsonFields(json::Of<ServiceSyncOf<L>>) {
  using S = ServiceSyncOf<L>;
  return json::Fields(json::F("title", &S::Title, json::kOmitEmpty),
                      json::F("metadata", &S::Metadata), json::F("lb", &S::Lb),
                      json::F("pods", &S::Pods));
}
using ServiceSyncSpec = ServiceSyncOf<LbSyncSpec>;
using ServiceSyncSpecV2 = ServiceSyncOf<LbSyncSpecV2>;

struct PodSyncRet {
  Strings Ips;
};
constexpr auto JsonFields(json::Of<PodSyncRet>) {
  return json::Fields(json::F("ips", &PodSyncRet::Ips));
}

// The body of AdjustProgressPod, and each process's of AdjustProgressService.
struct PodProgress {
  std::string Base;
  int64_t Progress = 0;
};
constexpr auto JsonFields(json::Of<PodProgress>) {
  return json::Fields(json::F("base", &PodProgress::Base),
                      json::F("progress", &PodProgress::Progress));
}
using ProcessStatus = PodProgress;
using ServiceProcess = std::map<std::string, ProcessStatus>;

struct HistoryPod {
  std::string Hid;
  Strings Pods;
  api::PodSpec PodSepc;  // the platform's spelling
  json::Time Ctime;
  int64_t Progress = 0;
};
constexpr auto JsonFields(json::Of<HistoryPod>) {
  return json::Fields(json::F("hid", &HistoryPod::Hid), json::F("pods", &HistoryPod::Pods),
                      json::F("podSepc", &HistoryPod::PodSepc),
                      json::F("ctime", &HistoryPod::Ctime),
                      json::F("progress", &HistoryPod::Progress));
}
using HistoryPods = std::vector<HistoryPod>;

struct PodWeight {
  int64_t Weight = 0;
  int64_t TtlSec = 0;
};
constexpr auto JsonFields(json::Of<PodWeight>) {
  return json::Fields(json::F("weight", &PodWeight::Weight), json::F("ttlSec", &PodWeight::TtlSec));
}

struct CopyVolume {
  std::string Dest;
  std::string DestVolume;
};
constexpr auto JsonFields(json::Of<CopyVolume>) {
  return json::Fields(json::F("dest", &CopyVolume::Dest),
                      json::F("destVolume", &CopyVolume::DestVolume));
}

// Members held as value-or-null.
struct volumeOpStatus {
  std::string Operation;
  std::optional<std::map<std::string, json::Value>> Params;
  std::string Status;
  std::optional<int64_t> Progress;
  std::optional<int64_t> RemainSeconds;
  std::optional<json::Time> FinishedAt;
};
constexpr auto JsonFields(json::Of<volumeOpStatus>) {
  return json::Fields(
      json::F("operation", &volumeOpStatus::Operation), json::F("params", &volumeOpStatus::Params),
      json::F("status", &volumeOpStatus::Status), json::F("progress", &volumeOpStatus::Progress),
      json::F("remainSeconds", &volumeOpStatus::RemainSeconds),
      json::F("finishedAt", &volumeOpStatus::FinishedAt));
}

struct VolumeSize {
  int64_t Total = 0;
  int64_t Used = 0;
};
constexpr auto JsonFields(json::Of<VolumeSize>) {
  return json::Fields(json::F("total", &VolumeSize::Total), json::F("used", &VolumeSize::Used));
}

struct VolumeStat {
  PodVolumeKind Kind{};
  std::string Fstype;
  int64_t Iops = 0;
  PodVolumeStatus Status{};
  json::Time Created;
  json::Time Updated;
  VolumeSize Size;
};
constexpr auto JsonFields(json::Of<VolumeStat>) {
  return json::Fields(json::F("kind", &VolumeStat::Kind), json::F("fstype", &VolumeStat::Fstype),
                      json::F("iops", &VolumeStat::Iops), json::F("status", &VolumeStat::Status),
                      json::F("created", &VolumeStat::Created),
                      json::F("updated", &VolumeStat::Updated), json::F("size", &VolumeStat::Size));
}

struct PodNetwork {
  uint64_t RxBytes = 0;
  uint64_t TxBytes = 0;
  double RxBs = 0;
  double TxBs = 0;
};
constexpr auto JsonFields(json::Of<PodNetwork>) {
  return json::Fields(json::F("rxBytes", &PodNetwork::RxBytes),
                      json::F("txBytes", &PodNetwork::TxBytes), json::F("rxBs", &PodNetwork::RxBs),
                      json::F("txBs", &PodNetwork::TxBs));
}

struct ProcessState {
  bool Running = false;
  bool Paused = false;
  bool Restarting = false;
  bool OOMKilled = false;
  int64_t ExitCode = 0;
  std::string Error;
  json::Time StartedAt;
  json::Time FinishedAt;
};
constexpr auto JsonFields(json::Of<ProcessState>) {
  return json::Fields(
      json::F("running", &ProcessState::Running), json::F("paused", &ProcessState::Paused),
      json::F("restarting", &ProcessState::Restarting),
      json::F("oomKilled", &ProcessState::OOMKilled), json::F("exitCode", &ProcessState::ExitCode),
      json::F("error", &ProcessState::Error), json::F("startedAt", &ProcessState::StartedAt),
      json::F("finishedAt", &ProcessState::FinishedAt));
}

struct ProcessCpu {
  double CoreUsage = 0;
  uint64_t TotalUsage = 0;
  uint64_t SystemUsage = 0;
  std::optional<std::vector<uint64_t>> PercpuUsage;
};
constexpr auto JsonFields(json::Of<ProcessCpu>) {
  return json::Fields(json::F("coreUsage", &ProcessCpu::CoreUsage),
                      json::F("totalUsage", &ProcessCpu::TotalUsage),
                      json::F("systemUsage", &ProcessCpu::SystemUsage),
                      json::F("percpuUsage", &ProcessCpu::PercpuUsage));
}

struct ProcessMemory {
  uint64_t Usage = 0;
};
constexpr auto JsonFields(json::Of<ProcessMemory>) {
  return json::Fields(json::F("usage", &ProcessMemory::Usage));
}

struct ProcessDisk {
  int64_t Usage = 0;
};
constexpr auto JsonFields(json::Of<ProcessDisk>) {
  return json::Fields(json::F("usage", &ProcessDisk::Usage));
}

struct ProcessStat {
  std::string DeployType;
  std::string DeployDone;
  api::ProcStatus ProcStatus{};
  json::Time CreatedAt;
  json::Time StatAt;
  int64_t RestartCount = 0;
  ProcessState State;
  ProcessCpu Cpu;
  ProcessMemory Memory;
  ProcessDisk Disk;
};
constexpr auto JsonFields(json::Of<ProcessStat>) {
  return json::Fields(json::F("deployType", &ProcessStat::DeployType),
                      json::F("deployDone", &ProcessStat::DeployDone),
                      json::F("procStatus", &ProcessStat::ProcStatus),
                      json::F("createdAt", &ProcessStat::CreatedAt),
                      json::F("statAt", &ProcessStat::StatAt),
                      json::F("restartCount", &ProcessStat::RestartCount),
                      json::F("state", &ProcessStat::State), json::F("cpu", &ProcessStat::Cpu),
                      json::F("memory", &ProcessStat::Memory), json::F("disk", &ProcessStat::Disk));
}

struct PodStat {
  std::string Sip;
  std::string Ip;
  bool Stateful = false;
  std::string Hid;
  PodDirtyState Dirty{};
  std::string DirtyMsg;
  Named<VolumeStat> Volumes;
  int64_t Weight = 0;
  json::Time WeightExpiredAt;
  int64_t WarmUpStage = 0;
  PodNetwork Network;
  Named<ProcessStat> Procs;
};
constexpr auto JsonFields(json::Of<PodStat>) {
  return json::Fields(json::F("sip", &PodStat::Sip), json::F("ip", &PodStat::Ip),
                      json::F("stateful", &PodStat::Stateful), json::F("hid", &PodStat::Hid),
                      json::F("dirty", &PodStat::Dirty), json::F("dirtyMsg", &PodStat::DirtyMsg),
                      json::F("volumes", &PodStat::Volumes), json::F("weight", &PodStat::Weight),
                      json::F("weightExpiredAt", &PodStat::WeightExpiredAt),
                      json::F("warmUpStage", &PodStat::WarmUpStage),
                      json::F("network", &PodStat::Network), json::F("procs", &PodStat::Procs));
}

// Conversions of a service as read into a service as written; no network.
// A pod without versions converts as if its latest were empty: no
// PodSpec, no base, progress 0.

// A copy of the last of "items"; an empty version when there is none.
PodVersion GetLastPodVersion(const PodGetConfig& pod);
// The latest version's PodSpec, "hid" as base and progress, with the
// pod's instance count.
PodSyncConfig ToSyncConfig(const PodGetConfig& pod);
// Protocols, options and upstream; "sip" and "accessAs" dropped.
LbSyncSpec ToSyncSpec(const LbGetSpec& lb);
// The same with every option present, zeros included.
LbSyncSpecV2 ToSyncSpecV2(const LbGetSpec& lb);
// Title and metadata as they are, the balancer converted (an absent one as
// the empty balancer), every pod by ToSyncConfig under its name.
ServiceSyncSpec ToSyncSpec(const ServiceGetSpec& service);
ServiceSyncSpecV2 ToSyncSpecV2(const ServiceGetSpec& service);

}  // namespace vurn::api
