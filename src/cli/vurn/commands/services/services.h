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
#include "cli/parser/parser.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/frame/vurn.h"
#include "cli/vurn/shared/aps/aps.h"
#include "vurnsdk/velk_client.h"

namespace vurn {

struct ServicesArgs {
  bool NoHeader = false;
  bool NoTruncate = false;
  static constexpr auto kFields =
      std::tuple{decode::Field{"NoHeader", &ServicesArgs::NoHeader},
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
Err ServicesInspect(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ServicesInspectArgs args);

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
  decode::List Entrypoint;                                           // split on blanks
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

struct ServicesUpdateArgs {
  std::string Service;
  std::string Image, Workdir, Cmd, UnitType;
  decode::List Entrypoint;                                  // split on blanks
  decode::List Envs, Hosts, Metadata, LogCollectors, Gpus;  // split on ";"
  int64_t StopGraceSec = 0, UpdateParallelism = 0;
  bool Manual = false;

  using A = ServicesUpdateArgs;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Service", &A::Service, "@args:0"},
      decode::Field{"Image", &A::Image},
      decode::Field{"Workdir", &A::Workdir},
      decode::Field{"Cmd", &A::Cmd},
      decode::Field{"UnitType", &A::UnitType},
      decode::Field{"Entrypoint", &A::Entrypoint, "@split:' '"},
      decode::Field{"Envs", &A::Envs, "@split:';'"},
      decode::Field{"Hosts", &A::Hosts, "@split:';'"},
      decode::Field{"Metadata", &A::Metadata, "@split:';'"},
      decode::Field{"LogCollectors", &A::LogCollectors, "@split:';'"},
      decode::Field{"Gpus", &A::Gpus, "@split:';'"},
      decode::Field{"StopGraceSec", &A::StopGraceSec},
      decode::Field{"UpdateParallelism", &A::UpdateParallelism},
      decode::Field{"Manual", &A::Manual},
  };
};

// Sends only what was given (manualUpdate, metadata and updateParallelism
// always); with --manual prints the hint naming `services deploy` and the
// service as typed, else nothing. "fail to update service" around
// parseService's and the call's errors; a bad log-collector text is the
// reader's error alone; "invalid command syntax" around the splitter's.
Err ServicesUpdate(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ServicesUpdateArgs args);

struct ServicesDeployArgs {
  std::string Service;
  std::string Partial;  // read as the parser reads integers; not one: 0
  bool Complete = false, Rollback = false;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Service", &ServicesDeployArgs::Service, "@args:0"},
      decode::Field{"Partial", &ServicesDeployArgs::Partial},
      decode::Field{"Complete", &ServicesDeployArgs::Complete},
      decode::Field{"Rollback", &ServicesDeployArgs::Rollback},
  };
};

// Exactly one of --partial, --complete, --rollback, counted when given
// whatever its value: two or more show the help and fail, none is
// ErrTooFewArguments. One line on success; "fail to deploy service" around
// parseService's and the call's errors.
Err ServicesDeploy(Vurn& v, cli::Context& ctx, std::shared_ptr<vurnsdk::VelkClient> client,
                   ServicesDeployArgs args);

struct ServicesExtendVolumeArgs {
  std::string Service, Target;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Service", &ServicesExtendVolumeArgs::Service, "@args:0"},
      decode::Field{"Target", &ServicesExtendVolumeArgs::Target, "@args:1"},
  };
};

struct ExtendTarget {
  std::string volume, size;
};
// "NAME=SIZE"; not exactly one "=": ErrBadArgs wrapped as "<target> cannot
// be recognized".
Result<ExtendTarget> parseExtendArgs(std::string_view target);

// Moves the volume to the unit type given; prints nothing. "fail to extend
// volume" around every failure.
Err ServicesExtendVolume(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client,
                         ServicesExtendVolumeArgs args);

struct ServicesRmVolumeArgs {
  std::string Service;
  decode::List VolumeNames;
  bool Force = false;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Service", &ServicesRmVolumeArgs::Service, "@args:0"},
      decode::Field{"VolumeNames", &ServicesRmVolumeArgs::VolumeNames, "@args:1+"},
      decode::Field{"Force", &ServicesRmVolumeArgs::Force},
  };
};

// Per volume in order: the typed confirmation unless forced ("fail to
// remove volume: <volume>" around a mismatch), the removal, the line
// "<service as typed> volume <volume> removed". "fail to rm volume" around
// parseService's and the call's errors; earlier volumes stay removed.
Err ServicesRmVolume(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client,
                     ServicesRmVolumeArgs args);

struct ServiceSetNatArgs {
  std::string ServiceName;
  std::string Ip;
  static constexpr auto kFields = std::tuple{
      decode::Field{"ServiceName", &ServiceSetNatArgs::ServiceName, "@args:0"},
      decode::Field{"Ip", &ServiceSetNatArgs::Ip},
  };
};

// Checks that the service exists and, unless the address is "0.0.0.0"
// (which unsets it), that the address is a PUBLIC_IP access point; then
// sets it and prints one line.
Err ServiceSetNat(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ServiceSetNatArgs args);

struct ServiceGetNatArgs {
  decode::List ServiceNames;
  bool NoHeader = false;
  static constexpr auto kFields = std::tuple{
      decode::Field{"ServiceNames", &ServiceGetNatArgs::ServiceNames, "@args:0+"},
      decode::Field{"NoHeader", &ServiceGetNatArgs::NoHeader},
  };
};

// The table of "stack/service" ("default" for no stack) and address, looked
// up one after another; nothing printed on any failure.
Err ServicesGetNat(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ServiceGetNatArgs args);

struct ServicesExportArgs {
  std::string Service;
  std::string Output;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Service", &ServicesExportArgs::Service, "@args:0"},
      decode::Field{"Output", &ServicesExportArgs::Output},
  };
};

// The service as a service export file, on standard output or into
// --output; "service spec is invalid" for an empty image, "fail to export
// service" around every other failure. Nothing is written unless the call
// succeeded.
Err ServicesExport(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ServicesExportArgs args);

}  // namespace vurn
