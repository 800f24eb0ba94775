// Records of the account and app API. The fields listed are those the
// command-line frame reads; the account client adds the rest.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "json/record.h"

namespace vurn::vurnsdk {

struct AppInfo {
  std::string URI;  // "account.app"
  std::string Region;
};
constexpr auto JsonFields(json::Of<AppInfo>) {
  return json::Fields(json::F("uri", &AppInfo::URI), json::F("region", &AppInfo::Region));
}

struct RegionInfo {
  std::string Name;
  std::string Desc;
  std::optional<std::map<std::string, std::string>> Products;  // "gates": the domain suffix
};
constexpr auto JsonFields(json::Of<RegionInfo>) {
  return json::Fields(json::F("name", &RegionInfo::Name), json::F("desc", &RegionInfo::Desc),
                      json::F("products", &RegionInfo::Products));
}

struct AccountInfo {};
struct CreateAppArgs {};
struct GrantInfo {};
struct GrantedAppKey {};
struct KeyPair {};
struct AlertMethodInfo {};
struct CreateAlertMethodArgs {};
struct UpdateAlertMethodArgs {};

}  // namespace vurn::vurnsdk
