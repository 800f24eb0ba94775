// The hidden `jobs` listing and its `instances list | inspect` subcommands:
// their argument records and handlers. Calls use a context without
// deadline; nothing is printed before a failure of a listing, and a failed
// write to standard output is the command's error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include "base/error.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/frame/vurn.h"
#include "vurnsdk/velk_client.h"

namespace vurn {

struct JobsArgs {
  bool NoHeader = false;
  static constexpr auto kFields = std::tuple{decode::Field{"NoHeader", &JobsArgs::NoHeader}};
};

// The table of job, last_status, last_run, mode and run_at in the platform's
// order, run_at empty for mode "manual"; "fail to list jobs" around any
// failure.
Err Jobs(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, JobsArgs args);

struct JobsInstancesArgs {
  std::string JobName;
  int64_t N = 10;
  bool NoHeader = false;
  bool NoTruncate = false;
  static constexpr auto kFields =
      std::tuple{decode::Field{"JobName", &JobsInstancesArgs::JobName, "@args:0"},
                 decode::Field{"N", &JobsInstancesArgs::N, "n"},
                 decode::Field{"NoHeader", &JobsInstancesArgs::NoHeader},
                 decode::Field{"NoTruncate", &JobsInstancesArgs::NoTruncate}};
};

// The first N instance ids of the job as its record lists them (none when N
// <= 0), fetched at most 32 at once and shown newest first, then the footer
// "\nJob instances: head N of total M." without a final line feed.
// "fail to get job" or "fail to list job instances" around a failure, with
// nothing printed. `--no-truncate` keeps cells whole on a narrow terminal.
Err JobsInstancesList(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, JobsInstancesArgs args);

struct JobsInstancesInspectArgs {
  std::string JobName;
  std::string JobInstanceId;
  bool NoHeader = false;
  static constexpr auto kFields = std::tuple{
      decode::Field{"JobName", &JobsInstancesInspectArgs::JobName, "@args:0"},
      decode::Field{"JobInstanceId", &JobsInstancesInspectArgs::JobInstanceId, "@args:1"},
      decode::Field{"NoHeader", &JobsInstancesInspectArgs::NoHeader}};
};

// The instance's table, an empty line, then its tasks by start time. "fail
// to get job instance" around the lookup's failure; the instance table may
// stand when the task table then fails ("fail to list task").
Err JobsInstancesInspect(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client,
                         JobsInstancesInspectArgs args);

}  // namespace vurn
