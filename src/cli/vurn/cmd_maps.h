// The `maps` commands' argument records and handlers. Each handler takes
// the platform client of the current app and, where it reads the system
// domain suffix, the account-level and app-level clients.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "base/error.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/aps/aps.h"
#include "cli/vurn/vurn.h"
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
Err Maps(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
         MapsArgs args);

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

}  // namespace vurn
