// The `services` listing and the lifecycle subcommands inspect, rm, scale,
// start and stop: their argument records and handlers. Services are named
// "[STACK/]SERVICE" (parseService); calls use a context without deadline; a
// failed write to standard output is the command's error.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "base/error.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/vurn.h"
#include "vurnsdk/velk_client.h"

namespace vurn {

struct ServicesArgs {
  bool NoHeader = false;
  bool NoTruncate = false;
  static constexpr auto kFields = std::tuple{decode::Field{"NoHeader", &ServicesArgs::NoHeader},
                                             decode::Field{"NoTruncate", &ServicesArgs::NoTruncate}};
};

// Every service of every stack, inspected at most 32 at once, ordered by
// sortService, as one table written in one write; "fail to list services"
// around the first failure, with nothing printed.
Err Services(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ServicesArgs args);

struct ServicesInspectArgs {
  decode::List Services;
  static constexpr auto kFields =
      std::tuple{decode::Field{"Services", &ServicesInspectArgs::Services, "@args:0+"}};
};

// The ServiceInfo records as JSON indented by four blanks and a line feed:
// an object for one argument, an array in argument order for several
// (duplicates kept). "fail to inspect service" around the first failure,
// with nothing printed.
Err ServicesInspect(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client,
                    ServicesInspectArgs args);

struct ServicesRmArgs {
  decode::List Services;
  bool Force = false;
  static constexpr auto kFields =
      std::tuple{decode::Field{"Services", &ServicesRmArgs::Services, "@args:0+"},
                 decode::Field{"Force", &ServicesRmArgs::Force}};
};

// For each service in order: the export as an existence test (any failure is
// ErrServiceNotFound), the typed confirmation unless forced, the delete.
// "fail to delete service" around the first failure; earlier ones stay
// deleted.
Err ServicesRm(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ServicesRmArgs args);

struct ServicesScaleArgs {
  decode::List Targets;
  static constexpr auto kFields =
      std::tuple{decode::Field{"Targets", &ServicesScaleArgs::Targets, "@args:0+"}};
};

struct ScaleTarget {
  std::string stack, service;
  int64_t count = 0;
};
// "[STACK/]SERVICE=N" with N decimal, optionally signed. Not exactly one "=":
// ErrBadArgs wrapped as "<target> cannot be recognized"; then the count's
// error; then parseService's.
Result<ScaleTarget> parseScaleArgs(std::string_view target);

// Scales each target in order; "fail to scale service" around the first
// failure, earlier targets staying scaled.
Err ServicesScale(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ServicesScaleArgs args);

struct ServicesStartArgs {
  std::string Service;
  static constexpr auto kFields =
      std::tuple{decode::Field{"Service", &ServicesStartArgs::Service, "@args:0"}};
};
// "fail to start service" around parseService's or the call's error.
Err ServicesStart(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ServicesStartArgs args);

struct ServicesStopArgs {
  std::string Service;
  static constexpr auto kFields =
      std::tuple{decode::Field{"Service", &ServicesStopArgs::Service, "@args:0"}};
};
// "fail to stop service" around parseService's or the call's error.
Err ServicesStop(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ServicesStopArgs args);

}  // namespace vurn
