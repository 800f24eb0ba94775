// Records of the account and app API, with their JSON tables. Lists the
// platform may leave out read as empty; the keys marked kOmitEmpty are left
// out of what we write when empty. Plain values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/time.h"

namespace vurn::vurnsdk {

struct AccountInfo {
  uint32_t ID = 0;
  std::string Name;  // the first part of the account's app URIs
  std::string Title;
  json::Time CreationTime;
  json::Time ModificationTime;
};
constexpr auto JsonFields(json::Of<AccountInfo>) {
  return json::Fields(json::F("id", &AccountInfo::ID), json::F("name", &AccountInfo::Name),
                      json::F("title", &AccountInfo::Title),
                      json::F("ctime", &AccountInfo::CreationTime),
                      json::F("mtime", &AccountInfo::ModificationTime));
}

// What an app was made from and how; its keys stand at AppInfo's level.
struct AppExtendedInfo {
  std::string VendorURI;
  std::string SpecURI;
  uint32_t SpecVer = 0;
  std::string SetupMode;
};
constexpr auto JsonFields(json::Of<AppExtendedInfo>) {
  return json::Fields(json::F("vendorUri", &AppExtendedInfo::VendorURI, json::kOmitEmpty),
                      json::F("specUri", &AppExtendedInfo::SpecURI, json::kOmitEmpty),
                      json::F("specVer", &AppExtendedInfo::SpecVer, json::kOmitEmpty),
                      json::F("setupMode", &AppExtendedInfo::SetupMode, json::kOmitEmpty));
}

// URI leads, so that AppInfo{"acct.app"} names an app; the wire order is the table's.
struct AppInfo {
  std::string URI;  // "account.app"
  uint32_t ID = 0;
  std::string Region;
  std::string Title;
  std::string Account;  // the owning account
  std::string Status;
  std::string RunMode;  // "Private": the account's own ordinary apps
  json::Time CreationTime;
  json::Time ModificationTime;
  std::vector<std::string> Privileges;
  AppExtendedInfo Extended;
};
constexpr auto JsonFields(json::Of<AppInfo>) {
  return json::Fields(
      json::F("id", &AppInfo::ID), json::F("uri", &AppInfo::URI),
      json::F("region", &AppInfo::Region), json::F("title", &AppInfo::Title),
      json::F("parentUri", &AppInfo::Account, json::kOmitEmpty),
      json::F("status", &AppInfo::Status), json::F("runMode", &AppInfo::RunMode, json::kOmitEmpty),
      json::F("ctime", &AppInfo::CreationTime), json::F("mtime", &AppInfo::ModificationTime),
      json::F("privileges", &AppInfo::Privileges, json::kOmitEmpty),
      json::Embed(&AppInfo::Extended));
}

// Every key is sent; absent privileges go out as null.
struct CreateAppArgs {
  std::string Title;
  std::string Region;
  std::string SpecURI;
  uint32_t SpecVer = 0;
  std::optional<std::vector<std::string>> Privileges;
};
constexpr auto JsonFields(json::Of<CreateAppArgs>) {
  return json::Fields(
      json::F("title", &CreateAppArgs::Title), json::F("region", &CreateAppArgs::Region),
      json::F("specUri", &CreateAppArgs::SpecURI), json::F("specVer", &CreateAppArgs::SpecVer),
      json::F("privileges", &CreateAppArgs::Privileges));
}

struct KeyPair {
  std::string AccessKey;
  std::string SecretKey;
  std::string State;  // "enabled": usable
};
constexpr auto JsonFields(json::Of<KeyPair>) {
  return json::Fields(json::F("ak", &KeyPair::AccessKey), json::F("sk", &KeyPair::SecretKey),
                      json::F("state", &KeyPair::State));
}

struct GrantedAppKey {
  std::string Ak;
  std::string Sk;
};
constexpr auto JsonFields(json::Of<GrantedAppKey>) {
  return json::Fields(json::F("ak", &GrantedAppKey::Ak), json::F("sk", &GrantedAppKey::Sk));
}

struct RegionInfo {
  std::string Name;
  std::string Desc;
  // Product name to host: "api", "hub", "gates", "vpnproxy", ...
  std::map<std::string, std::string> Products;
};
constexpr auto JsonFields(json::Of<RegionInfo>) {
  return json::Fields(json::F("name", &RegionInfo::Name), json::F("desc", &RegionInfo::Desc),
                      json::F("products", &RegionInfo::Products));
}

// Made by the client from the quota answer's "used/max" texts.
struct QuotaItem {
  std::string Name;
  int64_t Used = 0;
  int64_t Max = 0;
};
constexpr auto JsonFields(json::Of<QuotaItem>) {
  return json::Fields(json::F("name", &QuotaItem::Name), json::F("used", &QuotaItem::Used),
                      json::F("max", &QuotaItem::Max));
}

struct AlertMethodInfo {
  uint64_t ID = 0;  // unique in the app
  uint32_t Owner = 0;
  std::string Name;
  std::string Email;
  std::string Mobile;
  std::string Nationality;
  std::string Code;
};
constexpr auto JsonFields(json::Of<AlertMethodInfo>) {
  return json::Fields(
      json::F("id", &AlertMethodInfo::ID), json::F("owner", &AlertMethodInfo::Owner),
      json::F("name", &AlertMethodInfo::Name), json::F("email", &AlertMethodInfo::Email),
      json::F("mobile", &AlertMethodInfo::Mobile),
      json::F("nationality", &AlertMethodInfo::Nationality),
      json::F("code", &AlertMethodInfo::Code));
}

// The bodies of a contact method's creation and update: every key sent.
struct CreateAlertMethodArgs {
  std::string Name;
  std::string Email;
  std::string Mobile;
  std::string Nationality;
  std::string Code;
};
struct UpdateAlertMethodArgs {
  std::string Name;
  std::string Email;
  std::string Mobile;
  std::string Nationality;
  std::string Code;
};
template <class T>
constexpr auto AlertMethodArgsFields() {
  return json::Fields(json::F("name", &T::Name), json::F("email", &T::Email),
                      json::F("mobile", &T::Mobile), json::F("nationality", &T::Nationality),
                      json::F("code", &T::Code));
}
constexpr auto JsonFields(json::Of<CreateAlertMethodArgs>) {
  return AlertMethodArgsFields<CreateAlertMethodArgs>();
}
constexpr auto JsonFields(json::Of<UpdateAlertMethodArgs>) {
  return AlertMethodArgsFields<UpdateAlertMethodArgs>();
}

struct GrantInfo {
  std::string Account;  // the account the app is granted to
  std::string AppURI;
  json::Time CreatedAt;
};
constexpr auto JsonFields(json::Of<GrantInfo>) {
  return json::Fields(json::F("account", &GrantInfo::Account),
                      json::F("appuri", &GrantInfo::AppURI),
                      json::F("ctime", &GrantInfo::CreatedAt));
}

struct AppGrantedUser {
  uint32_t ID = 0;
  std::string Name;
};
constexpr auto JsonFields(json::Of<AppGrantedUser>) {
  return json::Fields(json::F("id", &AppGrantedUser::ID), json::F("name", &AppGrantedUser::Name));
}

}  // namespace vurn::vurnsdk
