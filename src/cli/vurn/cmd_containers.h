// The argument records and handlers of `containers`, `ps` and the
// containers subcommands.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "base/error.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/client_builders.h"
#include "cli/vurn/app_adaptor.h"
#include "cli/vurn/vurn.h"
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
Err Containers(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ContainersArgs args);

struct ContainersInspectArgs {
  decode::List Containers;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Containers", &ContainersInspectArgs::Containers, "@args:0+"},
  };
};

// The ContainerInfo records as JSON indented by four blanks and a line feed,
// in one write: an object for one argument, an array in argument order for
// several (duplicates kept). "fail to inspect container" around the first
// failure, with nothing printed.
Err ContainersInspect(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client,
                      ContainersInspectArgs args);

struct ContainersCommitArgs {
  std::string Container;
  std::string Image;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Container", &ContainersCommitArgs::Container, "@args:0"},
      decode::Field{"Image", &ContainersCommitArgs::Image, "@args:1"},
  };
};

// Commits the container as an image of the platform's registry. A name
// without "/" goes into the current app's namespace (its URI and "/" in
// front); a name that then holds no ":" gets ":latest". Wraps: "fail to
// inspect container" (the reference), "fail to get app namespace for image",
// "fail to commit image". Prints nothing.
Err ContainersCommit(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client,
                     std::shared_ptr<AppAPI> app, ContainersCommitArgs args);

struct ContainersScpArgs {
  decode::List Entries;
  bool Recursively = false;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Entries", &ContainersScpArgs::Entries, "@args:0+"},
      decode::Field{"Recursively", &ContainersScpArgs::Recursively},
  };
};

// Copies the sources (every entry but the last) to the destination, each a
// local path or CONTAINER:path. Every location is looked at before the
// first byte moves; then files and trees are copied in order, the first
// failure ending the command with what was copied kept. A file is never
// copied onto itself, and nothing a container lists is written outside the
// target directory. Prints nothing.
Err ContainersScp(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ContainersScpArgs args);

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
