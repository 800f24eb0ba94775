// Records of app specs (the templates apps are made from), of applications
// for specs in preview and of vendor-managed apps, with their JSON tables.
// Plain values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/time.h"

namespace vurn::vurnsdk {

struct SpecInfo {
  std::string URI;  // the SpecURI of apps made from it
  std::string Owner;
  std::string Title;
  uint32_t Ver = 0;  // the SpecVer of apps made from it
  std::string Verstr;
  std::string Desc;
  std::string Brief;
  std::string Agreement;
  std::string Icon;
  std::string Seedimg;
  uint16_t Entryport = 0;
  std::vector<std::string> Privileges;
  std::vector<std::string> Regions;
  json::Time Ctime;
  json::Time Mtime;
};
constexpr auto JsonFields(json::Of<SpecInfo>) {
  return json::Fields(
      json::F("uri", &SpecInfo::URI), json::F("owner", &SpecInfo::Owner),
      json::F("title", &SpecInfo::Title), json::F("ver", &SpecInfo::Ver),
      json::F("verstr", &SpecInfo::Verstr), json::F("desc", &SpecInfo::Desc, json::kOmitEmpty),
      json::F("brief", &SpecInfo::Brief), json::F("agreement", &SpecInfo::Agreement),
      json::F("icon", &SpecInfo::Icon), json::F("seedimg", &SpecInfo::Seedimg),
      json::F("entryport", &SpecInfo::Entryport), json::F("privileges", &SpecInfo::Privileges),
      json::F("regions", &SpecInfo::Regions), json::F("ctime", &SpecInfo::Ctime),
      json::F("mtime", &SpecInfo::Mtime));
}

// The body of an application; the account number travels as a JSON string.
struct ApplyAppSpecArgs {
  std::string AccountID;
  std::string Email;
  std::string Username;
};
constexpr auto JsonFields(json::Of<ApplyAppSpecArgs>) {
  return json::Fields(json::F("accountId", &ApplyAppSpecArgs::AccountID),
                      json::F("email", &ApplyAppSpecArgs::Email),
                      json::F("username", &ApplyAppSpecArgs::Username));
}

// One application; here the account number is a JSON number.
struct AppSpecApply {
  uint32_t ID = 0;
  uint32_t AccountID = 0;
  std::string Email;
  std::string Username;
  std::string SpecURI;
  std::string Status;
  std::string Reason;
  json::Time CreationTime;
  json::Time ReplyTime;
};
constexpr auto JsonFields(json::Of<AppSpecApply>) {
  return json::Fields(
      json::F("id", &AppSpecApply::ID), json::F("accountId", &AppSpecApply::AccountID),
      json::F("email", &AppSpecApply::Email), json::F("username", &AppSpecApply::Username),
      json::F("specUri", &AppSpecApply::SpecURI), json::F("status", &AppSpecApply::Status),
      json::F("reason", &AppSpecApply::Reason), json::F("ctime", &AppSpecApply::CreationTime),
      json::F("rtime", &AppSpecApply::ReplyTime));
}

struct VendorManagedAppStatus {
  std::string Status;
  std::string Message;
};
constexpr auto JsonFields(json::Of<VendorManagedAppStatus>) {
  return json::Fields(json::F("status", &VendorManagedAppStatus::Status),
                      json::F("message", &VendorManagedAppStatus::Message));
}

struct VendorManagedAppEntry {
  std::string Entry;
};
constexpr auto JsonFields(json::Of<VendorManagedAppEntry>) {
  return json::Fields(json::F("entry", &VendorManagedAppEntry::Entry));
}

}  // namespace vurn::vurnsdk
