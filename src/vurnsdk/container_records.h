// Records of containers and of the exec stream, with their JSON tables.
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

struct ContainerCpuInfo {
  double CoreUsage = 0;
  double TotalUsage = 0;
};
constexpr auto JsonFields(json::Of<ContainerCpuInfo>) {
  return json::Fields(json::F("coreUsage", &ContainerCpuInfo::CoreUsage),
                      json::F("totalUsage", &ContainerCpuInfo::TotalUsage));
}

struct ContainerDiskInfo {
  int64_t Usage = 0;
};
constexpr auto JsonFields(json::Of<ContainerDiskInfo>) {
  return json::Fields(json::F("usage", &ContainerDiskInfo::Usage));
}

struct ContainerMemoryInfo {
  int64_t Cache = 0;
  int64_t Usage = 0;
};
constexpr auto JsonFields(json::Of<ContainerMemoryInfo>) {
  return json::Fields(json::F("cache", &ContainerMemoryInfo::Cache),
                      json::F("usage", &ContainerMemoryInfo::Usage));
}

struct ContainerNetworkInfo {
  double RxBs = 0;  // rates, bytes per second
  int64_t RxBytes = 0;
  double TxBs = 0;
  int64_t TxBytes = 0;
};
constexpr auto JsonFields(json::Of<ContainerNetworkInfo>) {
  using N = ContainerNetworkInfo;
  return json::Fields(json::F("rxBs", &N::RxBs), json::F("rxBytes", &N::RxBytes),
                      json::F("txBs", &N::TxBs), json::F("txBytes", &N::TxBytes));
}

struct VolumeSizeInfo {
  int64_t Total = 0;
  int64_t Used = 0;
};
constexpr auto JsonFields(json::Of<VolumeSizeInfo>) {
  return json::Fields(json::F("total", &VolumeSizeInfo::Total),
                      json::F("used", &VolumeSizeInfo::Used));
}

struct VolumeUsageInfo {
  int64_t Iops = 0;
  VolumeSizeInfo Size;
  vurnsdk::Status Status;
  json::Time CreatedAt;
  json::Time UpdatedAt;
};
constexpr auto JsonFields(json::Of<VolumeUsageInfo>) {
  using V = VolumeUsageInfo;
  return json::Fields(json::F("iops", &V::Iops), json::F("size", &V::Size),
                      json::F("status", &V::Status), json::F("createdAt", &V::CreatedAt),
                      json::F("updatedAt", &V::UpdatedAt));
}

// One container as GET /v3/containers/<ip>/inspect reports it; the waits
// look for the status "RUNNING" and "EXITED".
struct ContainerInfo {
  ContainerCpuInfo Cpu;
  ContainerDiskInfo Disk;
  int64_t ExitCode = 0;
  std::string ExitMsg;
  std::string Ip;
  ContainerMemoryInfo Memory;
  ContainerNetworkInfo Network;
  int64_t Revision = 0;
  std::string Service;
  std::string Stack;
  vurnsdk::Status Status;
  std::map<std::string, VolumeUsageInfo> Volumes;  // by volume name
  TextList GpuUUIDs;
  json::Time CreatedAt;
  json::Time StartedAt;
  json::Time FinishedAt;
};
constexpr auto JsonFields(json::Of<ContainerInfo>) {
  using C = ContainerInfo;
  return json::Fields(
      json::F("cpu", &C::Cpu), json::F("disk", &C::Disk), json::F("exitCode", &C::ExitCode),
      json::F("exitMsg", &C::ExitMsg), json::F("ip", &C::Ip), json::F("memory", &C::Memory),
      json::F("network", &C::Network), json::F("revision", &C::Revision),
      json::F("service", &C::Service), json::F("stack", &C::Stack), json::F("status", &C::Status),
      json::F("volumes", &C::Volumes, json::kOmitEmpty),
      json::F("gpuUUIDs", &C::GpuUUIDs, json::kOmitEmpty), json::F("createdAt", &C::CreatedAt),
      json::F("startedAt", &C::StartedAt), json::F("finishedAt", &C::FinishedAt));
}

}  // namespace vurn::vurnsdk
