// Records of the account and app API. The fields listed are those the
// command-line frame reads; the account client adds the rest.
#pragma once

#include <string>

#include "json/record.h"

namespace vurn::vurnsdk {

struct AppInfo {
  std::string URI;  // "account.app"
};
constexpr auto JsonFields(json::Of<AppInfo>) { return json::Fields(json::F("uri", &AppInfo::URI)); }

struct RegionInfo {
  std::string Name;
};
constexpr auto JsonFields(json::Of<RegionInfo>) {
  return json::Fields(json::F("name", &RegionInfo::Name));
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
