// The container listing that `containers` and `ps` share.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "api/v2_api.h"
#include "base/error.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/frame/vurn.h"
#include "vurnsdk/velk_client.h"

namespace vurn {

// The listing options; `ps` has them all but WithGpuUUID. Positional
// arguments are ignored.
struct ContainersArgs {
  bool All = false;
  std::string Service;
  bool NoHeader = false;
  bool NoTruncate = false;
  bool V2 = false;
  bool WithGpuUUID = false;
  static constexpr auto kFields = std::tuple{
      decode::Field{"All", &ContainersArgs::All},
      decode::Field{"Service", &ContainersArgs::Service},
      decode::Field{"NoHeader", &ContainersArgs::NoHeader},
      decode::Field{"NoTruncate", &ContainersArgs::NoTruncate},
      decode::Field{"V2", &ContainersArgs::V2, "v2"},
      decode::Field{"WithGpuUUID", &ContainersArgs::WithGpuUUID, "with-gpu-uuid"},
  };
};

// `containers` and `ps`: one row per container of the visited stacks (every
// stack, or the one of `--service`), its service's containers inspected at
// most 32 at once while the services of later stacks are still listed;
// services whose state is "STOPPED" skipped without `--all`. Rows in
// sortContainer order, written in one write. The first failing call ends the
// command as "fail to list containers" and nothing is printed. A `--service`
// value with more than one "/" lists as if it were not given.
//
// With `--v2` the second-generation listing alone: CONTAINER and SERVICE,
// one row per address of each pod version, services in the platform's
// order, unsorted, the header always shown and cells cut to the terminal;
// a failing call ends it as "fail to list v2 services".
Err Containers(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, std::shared_ptr<api::V2API> v2,
               ContainersArgs args);

}  // namespace vurn
