// Records of access points and their ports, with their JSON tables and default proxy options.
//
// Read records (ListApInfo, FullApInfo, ApPortInfo and what they hold) leave
// out their "omitted when empty" keys when written back, as inspect prints
// them; every other key is written, an absent list or record as null. Sent
// records write every key. Lists are optional so that an absent list (null)
// stays apart from a present empty one ([]). Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/time.h"
#include "vurnsdk/stack_records.h"

namespace vurn::vurnsdk {

// Access point types as the platform names them.
inline constexpr char kApInternalIp[] = "INTERNAL_IP";
inline constexpr char kApPublicIp[] = "PUBLIC_IP";
inline constexpr char kApOutwardIp[] = "OUTWARD_IP";
inline constexpr char kApDomain[] = "DOMAIN";

// An access point as listed and as CreateAp answers it: its id is text here.
struct ListApInfo {
  std::string ApID;
  std::string Type;
  std::string Title;
  int64_t Bandwidth = 0;
  std::string IP;
  TextList Domains;
  std::string Provider;
  std::string Host;
  std::string UnitType;
};
constexpr auto JsonFields(json::Of<ListApInfo>) {
  using A = ListApInfo;
  return json::Fields(
      json::F("apid", &A::ApID), json::F("type", &A::Type), json::F("title", &A::Title),
      json::F("bandwidthMbps", &A::Bandwidth), json::F("ip", &A::IP, json::kOmitEmpty),
      json::F("domains", &A::Domains, json::kOmitEmpty), json::F("provider", &A::Provider),
      json::F("host", &A::Host, json::kOmitEmpty),
      json::F("unitType", &A::UnitType, json::kOmitEmpty));
}

struct ApProxyOpts {
  int64_t FailTimeoutMS = 0;
  int64_t MaxFails = 0;
  int64_t NextUpstreamTries = 0;
  TextList NextUpstreamCond;  // the conditions on which the next backend is tried
};
constexpr auto JsonFields(json::Of<ApProxyOpts>) {
  using P = ApProxyOpts;
  return json::Fields(json::F("failTimeoutMs", &P::FailTimeoutMS),
                      json::F("maxFails", &P::MaxFails),
                      json::F("nextUpstreamTries", &P::NextUpstreamTries),
                      json::F("nextUpstreamCond", &P::NextUpstreamCond));
}

// The proxy options set-port starts a port from: 10000 ms, 1, 3, ["error"].
ApProxyOpts DefaultApProxyOpts();

struct ApHealthCheckOpts {
  bool Enabled = false;
  std::string Path;
  std::optional<std::vector<int64_t>> HttpOkCodes;
};
constexpr auto JsonFields(json::Of<ApHealthCheckOpts>) {
  using H = ApHealthCheckOpts;
  return json::Fields(json::F("enabled", &H::Enabled), json::F("path", &H::Path),
                      json::F("httpOkCodes", &H::HttpOkCodes));
}

// A backend of a port as read: "weight" is the configured weight,
// "actualWeight" the one in force.
struct ApBackendInfo {
  std::string Stack;
  std::string Service;
  int64_t DefaultWeight = 0;
  int64_t ActualWeight = 0;
};
constexpr auto JsonFields(json::Of<ApBackendInfo>) {
  using B = ApBackendInfo;
  return json::Fields(json::F("stack", &B::Stack), json::F("service", &B::Service),
                      json::F("weight", &B::DefaultWeight),
                      json::F("actualWeight", &B::ActualWeight));
}

struct ApContainerOption {
  std::string CotainerIP;  // the platform's own spelling; key "ip"
  double Ratio = 0;
};
constexpr auto JsonFields(json::Of<ApContainerOption>) {
  return json::Fields(json::F("ip", &ApContainerOption::CotainerIP),
                      json::F("ratio", &ApContainerOption::Ratio));
}

// One listening port or port range ("8000-8100" in FPort); ports are text.
struct ApPortInfo {
  std::string Proto;
  std::string FPort;
  std::string BPort;
  int64_t GroupID = 0;
  int64_t SessionTmoSec = 0;
  ApProxyOpts ProxyOpts;
  ApHealthCheckOpts HealthCheckOpts;
  bool Enabled = false;
  json::Time CreatedAt;
  json::Time UpdatedAt;
  std::optional<std::vector<ApBackendInfo>> Backends;
  std::optional<std::vector<ApContainerOption>> ContainerOptions;
};
constexpr auto JsonFields(json::Of<ApPortInfo>) {
  using P = ApPortInfo;
  return json::Fields(
      json::F("proto", &P::Proto), json::F("frontendPort", &P::FPort),
      json::F("backendPort", &P::BPort), json::F("groupId", &P::GroupID),
      json::F("sessionTimeoutSec", &P::SessionTmoSec), json::F("proxyOptions", &P::ProxyOpts),
      json::F("healthCheck", &P::HealthCheckOpts), json::F("enabled", &P::Enabled),
      json::F("createdAt", &P::CreatedAt), json::F("updatedAt", &P::UpdatedAt),
      json::F("backends", &P::Backends), json::F("containerOptions", &P::ContainerOptions));
}

// An access point as GetAp and SearchAp read it: its id is a number here.
struct FullApInfo {
  int64_t ApID = 0;
  std::string Type;
  std::string Title;
  std::string IP;
  std::string Domain;  // the platform's own name, without the system suffix
  std::string Provider;
  int64_t Bandwidth = 0;
  int64_t Traffic = 0;
  TextList UserDomains;
  std::string Host;
  std::string UnitType;
  json::Time CreatedAt;
  json::Time UpdatedAt;
  std::string RequireAuth;
  TextList UIDWhiteList;
  TextList UIDBlackList;
  std::optional<std::vector<ApPortInfo>> Ports;
};
constexpr auto JsonFields(json::Of<FullApInfo>) {
  using A = FullApInfo;
  return json::Fields(
      json::F("apid", &A::ApID), json::F("type", &A::Type), json::F("title", &A::Title),
      json::F("ip", &A::IP, json::kOmitEmpty), json::F("domain", &A::Domain, json::kOmitEmpty),
      json::F("provider", &A::Provider), json::F("bandwidthMbps", &A::Bandwidth),
      json::F("trafficBytes", &A::Traffic),
      json::F("userDomains", &A::UserDomains, json::kOmitEmpty),
      json::F("host", &A::Host, json::kOmitEmpty),
      json::F("unitType", &A::UnitType, json::kOmitEmpty), json::F("createdAt", &A::CreatedAt),
      json::F("updatedAt", &A::UpdatedAt),
      json::F("requireAuth", &A::RequireAuth, json::kOmitEmpty),
      json::F("uidWhiteList", &A::UIDWhiteList, json::kOmitEmpty),
      json::F("uidBlackList", &A::UIDBlackList, json::kOmitEmpty), json::F("ports", &A::Ports));
}

struct ApBackendArgs {
  std::string Stack;
  std::string Service;
  int64_t Weight = 0;
  bool operator==(const ApBackendArgs&) const = default;
};
constexpr auto JsonFields(json::Of<ApBackendArgs>) {
  return json::Fields(json::F("stack", &ApBackendArgs::Stack),
                      json::F("service", &ApBackendArgs::Service),
                      json::F("weight", &ApBackendArgs::Weight));
}
using ApBackendList = std::optional<std::vector<ApBackendArgs>>;

struct SetApContainerOptionsArgs {
  std::string IP;
  double Ratio = 0;
};
constexpr auto JsonFields(json::Of<SetApContainerOptionsArgs>) {
  return json::Fields(json::F("ip", &SetApContainerOptionsArgs::IP),
                      json::F("ratio", &SetApContainerOptionsArgs::Ratio));
}

struct SetUserDomainArgs {
  std::string UserDomain;
};
constexpr auto JsonFields(json::Of<SetUserDomainArgs>) {
  return json::Fields(json::F("userDomain", &SetUserDomainArgs::UserDomain));
}

struct CreateApArgs {
  std::string Type;
  std::string Provider;
  int64_t Bandwidth = 0;
  std::string UnitType;
  std::string Host;
  std::string Title;
  std::string RequireAuth;
  TextList UIDWhiteList;
  TextList UIDBlackList;
};
constexpr auto JsonFields(json::Of<CreateApArgs>) {
  using C = CreateApArgs;
  return json::Fields(json::F("type", &C::Type), json::F("provider", &C::Provider),
                      json::F("bandwidthMbps", &C::Bandwidth), json::F("unitType", &C::UnitType),
                      json::F("host", &C::Host), json::F("title", &C::Title),
                      json::F("requireAuth", &C::RequireAuth),
                      json::F("uidWhiteList", &C::UIDWhiteList),
                      json::F("uidBlackList", &C::UIDBlackList));
}

// The body of UpdateAp. A RequireAuth of "no" removes the authorization
// settings on the platform; the client passes it through.
struct SetApDescArgs {
  std::string UnitType;
  std::string Host;
  std::string Title;
  int64_t Bandwidth = 0;
  std::string RequireAuth;
  TextList UIDWhiteList;
  TextList UIDBlackList;
};
constexpr auto JsonFields(json::Of<SetApDescArgs>) {
  using D = SetApDescArgs;
  return json::Fields(
      json::F("unitType", &D::UnitType), json::F("host", &D::Host), json::F("title", &D::Title),
      json::F("bandwidthMbps", &D::Bandwidth), json::F("requireAuth", &D::RequireAuth),
      json::F("uidWhiteList", &D::UIDWhiteList), json::F("uidBlackList", &D::UIDBlackList));
}

struct SetApPortArgs {
  std::string Proto;
  int64_t BackendPort = 0;
  int64_t SessionTmoSec = 0;
  std::optional<ApProxyOpts> ProxyOpt;
  std::optional<ApHealthCheckOpts> HealthCheck;
  ApBackendList Backends;
};
constexpr auto JsonFields(json::Of<SetApPortArgs>) {
  using S = SetApPortArgs;
  return json::Fields(json::F("proto", &S::Proto), json::F("backendPort", &S::BackendPort),
                      json::F("sessionTimeoutSec", &S::SessionTmoSec),
                      json::F("proxyOptions", &S::ProxyOpt),
                      json::F("healthCheck", &S::HealthCheck), json::F("backends", &S::Backends));
}

struct SetApPortRangeArgs {
  std::string Proto;
  int64_t SessionTimeoutSec = 0;
  ApBackendList Backends;
};
constexpr auto JsonFields(json::Of<SetApPortRangeArgs>) {
  using S = SetApPortRangeArgs;
  return json::Fields(json::F("proto", &S::Proto),
                      json::F("sessionTimeoutSec", &S::SessionTimeoutSec),
                      json::F("backends", &S::Backends));
}

// The filter of ListAps, never sent as JSON: at most one of them travels,
// Title over Stack over Service (written "stack/service").
struct ListApsArgs {
  std::string Service;
  std::string Stack;
  std::string Title;
};

}  // namespace vurn::vurnsdk
