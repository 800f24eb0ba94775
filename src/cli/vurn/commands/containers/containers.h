// The argument records and handlers of `containers`, `ps` and the
// containers subcommands.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "base/error.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/frame/app_adaptor.h"
#include "cli/vurn/frame/client_builders.h"
#include "cli/vurn/frame/vurn.h"
#include "cli/vurn/shared/containers/listing.h"
#include "vurnsdk/velk_client.h"

namespace vurn {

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
Err ContainersStart(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ContainersStartArgs args);
Err ContainersStop(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ContainersStopArgs args);
Err ContainersRestart(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client,
                      ContainersRestartArgs args);

}  // namespace vurn
