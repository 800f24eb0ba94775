// `services run`: its argument record, filled from the command line or an
// option file, and its handler.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "base/error.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/vurn.h"
#include "vurnsdk/velk_client.h"

namespace vurn {

struct ServicesRunArgs {
  std::string StackName;    // "STACK/SERVICE": the part before "/"
  std::string ServiceName;  // the part after it; empty for a lone name
  std::string Image, Workdir, AutoRestart, Cmd, UnitType, FromFile;
  decode::List Entrypoint;  // split on blanks
  decode::List Envs, Hosts, Metadata, LogCollectors, Volumes, Gpus;  // split on ";"
  int64_t StopGraceSec = 0, UpdateParallelism = 0, InstanceNum = 0;
  bool Stateful = false;

  using A = ServicesRunArgs;
  static constexpr auto kFields = std::tuple{
      decode::Field{"StackName", &A::StackName, "@args:0/0"},
      decode::Field{"ServiceName", &A::ServiceName, "@args:0/1?"},
      decode::Field{"Image", &A::Image},
      decode::Field{"Workdir", &A::Workdir},
      decode::Field{"AutoRestart", &A::AutoRestart},
      decode::Field{"Cmd", &A::Cmd},
      decode::Field{"UnitType", &A::UnitType},
      decode::Field{"FromFile", &A::FromFile},
      decode::Field{"Entrypoint", &A::Entrypoint, "@split:' '"},
      decode::Field{"Envs", &A::Envs, "@split:';'"},
      decode::Field{"Hosts", &A::Hosts, "@split:';'"},
      decode::Field{"Metadata", &A::Metadata, "@split:';'"},
      decode::Field{"LogCollectors", &A::LogCollectors, "@split:';'"},
      decode::Field{"Volumes", &A::Volumes, "@split:';'"},
      decode::Field{"Gpus", &A::Gpus, "@split:';'"},
      decode::Field{"StopGraceSec", &A::StopGraceSec},
      decode::Field{"UpdateParallelism", &A::UpdateParallelism},
      decode::Field{"InstanceNum", &A::InstanceNum},
      decode::Field{"Stateful", &A::Stateful},
  };
};

// Creates the service (and first its stack, by name only, when GetStack's
// error holds "E20001") and prints nothing. "fail to run service" around a
// missing image or unit type and any call's error; a bad volume or
// log-collector text is the reader's error alone; a command text that does
// not split is "invalid command syntax" around the splitter's error. A
// stack created before a later failure stays.
Err ServicesRun(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ServicesRunArgs args);

}  // namespace vurn
