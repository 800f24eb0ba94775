// The `services` listing and its subcommands (run; inspect, rm, scale,
// start and stop; expose and unexpose, which work on access points): their
// argument records and handlers. Services are named
// "[STACK/]SERVICE" (parseService); calls use a context without deadline; a
// failed write to standard output is the command's error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include "base/error.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/aps/aps.h"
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

struct ServicesExposeArgs {
  std::string ServicePort;
  std::string PublishTo;
  std::string Proto;
  std::string Provider;
  int64_t ApPort = 0;
  std::string UnitType;
  std::string Title;
  static constexpr auto kFields = std::tuple{
      decode::Field{"ServicePort", &ServicesExposeArgs::ServicePort, "@args:0"},
      decode::Field{"PublishTo", &ServicesExposeArgs::PublishTo},
      decode::Field{"Proto", &ServicesExposeArgs::Proto},
      decode::Field{"Provider", &ServicesExposeArgs::Provider},
      decode::Field{"ApPort", &ServicesExposeArgs::ApPort},
      decode::Field{"UnitType", &ServicesExposeArgs::UnitType},
      decode::Field{"Title", &ServicesExposeArgs::Title},
  };
};

// Checks SERVICE:PORT, then that the service exists, then opens one port
// whose only backend is the service on the target `publish-to` names: the
// service's internal IP (found again by its host name, created only when
// the search answers that there is none), a new domain or a new public IP.
Err ServicesExpose(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                   ServicesExposeArgs args);

// The targets; each gives the line to print. `fullServiceName` is SERVICE
// as typed.
Result<std::string> exposeToInternalIp(vurnsdk::VelkClient& client,
                                       const std::string& fullServiceName, int64_t backendPort,
                                       const std::string& proto, int64_t listenPort,
                                       const std::string& title);
Result<std::string> exposeToPublicDomain(vurnsdk::VelkClient& client, RootAppAPI& rootAppClient,
                                         AppAPI& appClient, const std::string& fullServiceName,
                                         int64_t backendPort, const std::string& title);
Result<std::string> exposeToPublicIp(vurnsdk::VelkClient& client,
                                     const std::string& fullServiceName, int64_t backendPort,
                                     const std::string& proto, const std::string& provider,
                                     int64_t listenPort, const std::string& unitType,
                                     const std::string& title);

struct ServicesUnexposeArgs {
  std::string ServicePort;
  static constexpr auto kFields = std::tuple{
      decode::Field{"ServicePort", &ServicesUnexposeArgs::ServicePort, "@args:0"},
  };
};

// Takes the service out of every port with that backend port on the access
// points listed for it; a port left without backends is deleted. Prints
// nothing.
Err ServicesUnexpose(Vurn& v, VelkClientRef client, ServicesUnexposeArgs args);

}  // namespace vurn
