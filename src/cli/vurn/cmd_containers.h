// The argument records and handlers of `containers`, `ps` and the
// containers subcommands.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "base/error.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/vurn.h"
#include "vurnsdk/velk_client.h"

namespace vurn {

// start, stop and restart: every positional argument, at least one.
struct ContainersStateArgs {
  decode::List Containers;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Containers", &ContainersStateArgs::Containers, "@args:0+"},
  };
};
struct ContainersStartArgs : ContainersStateArgs {};
struct ContainersStopArgs : ContainersStateArgs {};
struct ContainersRestartArgs : ContainersStateArgs {};

// "Starting <arg>..." then " ok.\n" or " failed.\n" per argument, in order;
// the first failure ends the command wrapped as "fail to start container"
// ("stop", "restart" likewise).
Err ContainersStart(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client,
                    ContainersStartArgs args);
Err ContainersStop(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ContainersStopArgs args);
Err ContainersRestart(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client,
                      ContainersRestartArgs args);

}  // namespace vurn
