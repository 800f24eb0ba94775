// Records of containers and of the exec stream, with their JSON tables.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/body.h"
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
// The filters of ListContainers; they go into the query, not a body.
struct ListContainersArgs {
  std::string StackName;
  std::string ServiceName;
};

struct CommitContainerImageArgs {
  std::string Image;  // the image name
};
constexpr auto JsonFields(json::Of<CommitContainerImageArgs>) {
  return json::Fields(json::F("image", &CommitContainerImageArgs::Image));
}

struct ExecContainerArgs {
  std::vector<std::string> Command;  // the command words; an empty list is sent as []
};
constexpr auto JsonFields(json::Of<ExecContainerArgs>) {
  return json::Fields(json::F("command", &ExecContainerArgs::Command));
}

struct ExecContainerRet {
  std::string ExecId;
};
constexpr auto JsonFields(json::Of<ExecContainerRet>) {
  return json::Fields(json::F("execId", &ExecContainerRet::ExecId));
}

struct ResizeContainerExecTermArgs {
  int64_t Height = 0;  // rows
  int64_t Width = 0;   // columns
};
constexpr auto JsonFields(json::Of<ResizeContainerExecTermArgs>) {
  return json::Fields(json::F("height", &ResizeContainerExecTermArgs::Height),
                      json::F("width", &ResizeContainerExecTermArgs::Width));
}

// The start operation never sends it.
struct StartContainerExecArgs {
  std::string Mode;
};
constexpr auto JsonFields(json::Of<StartContainerExecArgs>) {
  return json::Fields(json::F("mode", &StartContainerExecArgs::Mode));
}

// A byte sink of the exec stream's output. Write takes the whole payload in
// one call and returns how many bytes it took; fewer than given is a short
// write. Called from the stream's output task only.
class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  virtual Result<size_t> Write(std::string_view data) = 0;
};

// The caller's side of an exec stream.
//  - InStream: read on the stream's input task until its end (0), which ends
//    the whole exchange with success. Must not be null.
//  - OutStream, ErrStream: standard output and standard error of the exec.
//  - Ready: called on the stream's task once the upgrade is accepted,
//    before any byte moves; the stream starts when it returns true, and is
//    closed with success when it returns false. Never called when the
//    upgrade fails. Absent: the copying starts at once.
//  - Done: receives the final result exactly once, on every path, before
//    StartContainerExec returns it. Absent: the result is only returned.
struct StartContainerExecOpts {
  std::shared_ptr<http::Body> InStream;
  std::shared_ptr<StreamWriter> OutStream;
  std::shared_ptr<StreamWriter> ErrStream;
  std::function<bool()> Ready;
  std::function<void(Err)> Done;
};

}  // namespace vurn::vurnsdk
