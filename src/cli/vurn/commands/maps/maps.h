// The `maps` commands' argument records and handlers. Each handler takes
// the platform client of the current app and, where it reads the system
// domain suffix, the account-level and app-level clients.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "base/error.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/frame/vurn.h"
#include "cli/vurn/shared/aps/aps.h"
#include "vurnsdk/velk_client.h"

namespace vurn {

struct MapsArgs {
  bool NoHeader = false;
  bool NoTruncate = false;
  bool ShowUnitType = false;
  bool ShowTitle = false;
  bool ShowAll = false;
  bool CustomDomains = false;
  std::string Title;
  std::string Service;
  static constexpr auto kFields = std::tuple{
      decode::Field{"NoHeader", &MapsArgs::NoHeader},
      decode::Field{"NoTruncate", &MapsArgs::NoTruncate},
      decode::Field{"ShowUnitType", &MapsArgs::ShowUnitType},
      decode::Field{"ShowTitle", &MapsArgs::ShowTitle},
      decode::Field{"ShowAll", &MapsArgs::ShowAll},
      decode::Field{"CustomDomains", &MapsArgs::CustomDomains},
      decode::Field{"Title", &MapsArgs::Title},
      decode::Field{"Service", &MapsArgs::Service},
  };
};

// The table of the current app's access points: ListAps, the suffix, then
// one GetAp per access point, strictly one after another; one write. A
// failed GetAp shows as its row ("Failed to get details"), not as an error.
Err Maps(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient, MapsArgs args);

struct MapsCreateArgs {
  std::string Type;
  decode::List Ports;
  std::string Provider;
  std::string UnitType;
  std::string Host;
  std::string Title;
  int64_t Bandwidth = 0;
  std::string RequireAuth;
  decode::List UidWhitelist;
  decode::List UidBlacklist;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Type", &MapsCreateArgs::Type, "@args:0/0"},
      decode::Field{"Ports", &MapsCreateArgs::Ports, "@split:';'"},
      decode::Field{"Provider", &MapsCreateArgs::Provider},
      decode::Field{"UnitType", &MapsCreateArgs::UnitType},
      decode::Field{"Host", &MapsCreateArgs::Host},
      decode::Field{"Title", &MapsCreateArgs::Title},
      decode::Field{"Bandwidth", &MapsCreateArgs::Bandwidth},
      decode::Field{"RequireAuth", &MapsCreateArgs::RequireAuth},
      decode::Field{"UidWhitelist", &MapsCreateArgs::UidWhitelist, "@split:','"},
      decode::Field{"UidBlacklist", &MapsCreateArgs::UidBlacklist, "@split:','"},
  };
};

// One decoded port specification of `maps create`.
struct MapsPortSpec {
  int64_t FPort = 0;
  int64_t BPort = 0;
  std::string Proto;
  std::vector<vurnsdk::ApBackendArgs> Backends;
};

// "listen=..,proto=..,backendPort=..,backends=a|s/b@5": every check of the
// specification's syntax; other keys are ignored.
Result<MapsPortSpec> decodePortSpec(std::string_view spec);

// Checks every port specification, creates the access point, then opens its
// ports in ascending order of the listening port; prints one line per
// opened port (or the head alone) in one write, then fails with the last
// failed port's error, if any. The access point is never removed.
Err MapsCreate(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
               MapsCreateArgs args);

struct MapsInspectArgs {
  decode::List MapEntries;
  static constexpr auto kFields = std::tuple{
      decode::Field{"MapEntries", &MapsInspectArgs::MapEntries, "@args:0+"},
  };
};

// The full records of the references as indented JSON: an object for one,
// an array for several; nothing printed on a failure.
Err MapsInspect(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                MapsInspectArgs args);

struct MapsRmArgs {
  decode::List ApEntries;
  bool Force = false;
  static constexpr auto kFields = std::tuple{
      decode::Field{"ApEntries", &MapsRmArgs::ApEntries, "@args:0*"},
      decode::Field{"Force", &MapsRmArgs::Force},
  };
};

// Deletes each referenced access point in order, after the reference is
// typed again unless Force; earlier deletions stay when a later one fails.
Err MapsRm(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
           MapsRmArgs args);

struct MapsSetPortArgs {
  std::string ApPortEntry;
  int64_t BackendPort = 0;
  std::string Proto;
  decode::List Backends;
  int64_t SessionTimeout = 0;
  std::string ProxyOpts;
  std::string HealthCheck;
  bool ClearBackends = false;
  static constexpr auto kFields = std::tuple{
      decode::Field{"ApPortEntry", &MapsSetPortArgs::ApPortEntry, "@args:0"},
      decode::Field{"BackendPort", &MapsSetPortArgs::BackendPort},
      decode::Field{"Proto", &MapsSetPortArgs::Proto},
      decode::Field{"Backends", &MapsSetPortArgs::Backends, "@split:'|'"},
      decode::Field{"SessionTimeout", &MapsSetPortArgs::SessionTimeout},
      decode::Field{"ProxyOpts", &MapsSetPortArgs::ProxyOpts},
      decode::Field{"HealthCheck", &MapsSetPortArgs::HealthCheck},
      decode::Field{"ClearBackends", &MapsSetPortArgs::ClearBackends},
  };
};

// Opens or rewrites one listening port: the open port's values (or the
// defaults) with the flags laid over them, in one SetApPort.
Err MapsSetPort(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                MapsSetPortArgs args);

struct SetApPortRangeArgs {
  std::string ApPortRange;
  decode::List Backends;
  std::string Proto;
  int64_t SessionTimeout = 0;
  static constexpr auto kFields = std::tuple{
      decode::Field{"ApPortRange", &SetApPortRangeArgs::ApPortRange, "@args:0"},
      decode::Field{"Backends", &SetApPortRangeArgs::Backends, "@split:'|'"},
      decode::Field{"Proto", &SetApPortRangeArgs::Proto},
      decode::Field{"SessionTimeout", &SetApPortRangeArgs::SessionTimeout},
  };
};

// Opens each port and range of "AP:PORTS" (an id or IP) in order, one call
// and one line each, the flags sent as given; entries before a failing one
// stay set.
Err MapsSetPortRange(Vurn& v, VelkClientRef client, SetApPortRangeArgs args);

struct MapsReleasePortArgs {
  decode::List ApPorts;
  static constexpr auto kFields = std::tuple{
      decode::Field{"ApPorts", &MapsReleasePortArgs::ApPorts, "@args:0*"},
  };
};

// Per AP:PORT in order: the lookup, the port checks, a yes/no question,
// then DeleteApPort. A failure ends the command, earlier releases stay; the
// end of input releases nothing more and fails naming what is left.
Err MapsReleasePort(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                    MapsReleasePortArgs args);

struct ReleasePortRangeArgs {
  std::string ApPortRange;
  static constexpr auto kFields = std::tuple{
      decode::Field{"ApPortRange", &ReleasePortRangeArgs::ApPortRange, "@args:0"},
  };
};

// AP:FROM-TO (an id or IP) checked, looked up, asked about, then
// DeleteApPortRange; "n" ends successfully, the end of input fails.
Err MapsReleasePortRange(Vurn& v, VelkClientRef client, ReleasePortRangeArgs args);

struct MapsSetWeightRatioArgs {
  std::string ApPortEntry;
  std::string ContainerOptions;
  bool Clear = false;
  static constexpr auto kFields = std::tuple{
      decode::Field{"ApPortEntry", &MapsSetWeightRatioArgs::ApPortEntry, "@args:0"},
      decode::Field{"ContainerOptions", &MapsSetWeightRatioArgs::ContainerOptions, "@args:1?"},
      decode::Field{"Clear", &MapsSetWeightRatioArgs::Clear},
  };
};

// Sends the port's whole list of IP=RATIO container options (every item
// read first), or [] with Clear and no list, in one ApSetContainer.
Err MapsSetWeightRatio(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                       MapsSetWeightRatioArgs args);

struct MapsUpdateArgs {
  std::string ApEntry;
  std::string UnitType;
  std::string Title;
  int64_t Bandwidth = 0;
  std::string RequireAuth;
  decode::List UidWhitelist;
  decode::List UidBlacklist;
  static constexpr auto kFields = std::tuple{
      decode::Field{"ApEntry", &MapsUpdateArgs::ApEntry, "@args:0"},
      decode::Field{"UnitType", &MapsUpdateArgs::UnitType},
      decode::Field{"Title", &MapsUpdateArgs::Title},
      decode::Field{"Bandwidth", &MapsUpdateArgs::Bandwidth},
      decode::Field{"RequireAuth", &MapsUpdateArgs::RequireAuth},
      decode::Field{"UidWhitelist", &MapsUpdateArgs::UidWhitelist, "@split:','"},
      decode::Field{"UidBlacklist", &MapsUpdateArgs::UidBlacklist, "@split:','"},
  };
};

// Rewrites the description of an id, IP or domain access point with every
// key of SetApDescArgs; a service is refused with no platform call.
Err MapsUpdate(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
               MapsUpdateArgs args);

struct MapsBindDomainArgs {
  std::string ApEntry;
  std::string Domain;
  static constexpr auto kFields = std::tuple{
      decode::Field{"ApEntry", &MapsBindDomainArgs::ApEntry, "@args:0"},
      decode::Field{"Domain", &MapsBindDomainArgs::Domain, "@args:1"},
  };
};
using MapsUnbindDomainArgs = MapsBindDomainArgs;

// Bind or remove the custom domain, as typed, on an id or domain access
// point. Unbind takes its clients in another order, which decides which
// factory's refusal a broken login shows first.
Err MapsBindDomain(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                   MapsBindDomainArgs args);
Err MapsUnbindDomain(Vurn& v, RootAppRef rootAppClient, AppRef appClient, VelkClientRef client,
                     MapsUnbindDomainArgs args);

struct MapsHCArgs {
  decode::List ApPorts;
  bool NoHeader = false;
  static constexpr auto kFields = std::tuple{
      decode::Field{"ApPorts", &MapsHCArgs::ApPorts, "@args:0*"},
      decode::Field{"NoHeader", &MapsHCArgs::NoHeader},
  };
};

// The health of every backend container of the given ports (every single
// port of the access point without PORT) as one table written at the end;
// every error comes before any of it.
Err MapsHealthCheck(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                    MapsHCArgs args);

struct MapsIPProvidersArgs {
  bool NoHeader = false;
  static constexpr auto kFields = std::tuple{
      decode::Field{"NoHeader", &MapsIPProvidersArgs::NoHeader},
  };
};

// The public IP providers in the order received, as a one-column table.
Err MapsIPProviders(Vurn& v, VelkClientRef client, MapsIPProvidersArgs args);

}  // namespace vurn
