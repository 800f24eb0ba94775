// Records of alert rules, config service specs and the web proxy, with their JSON tables.
//
// A rule is written whole: its threshold is optional (absent: null) and so
// is its list of contact entries (absent: null, present and empty: []).
// Threshold values of 0 and empty texts are left out, as they mean "not
// set". Plain values.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/value.h"

namespace vurn::vurnsdk {

// Thresholds of a container or service rule: fractions (cpu 0.6) and KBps.
struct AlertContainerThreshold {
  double CPU = 0;
  double Mem = 0;
  double Rootfs = 0;
  double Volume = 0;
  double NetRx = 0;
  double NetTx = 0;
};
constexpr auto JsonFields(json::Of<AlertContainerThreshold>) {
  using T = AlertContainerThreshold;
  return json::Fields(
      json::F("cpu", &T::CPU, json::kOmitEmpty), json::F("mem", &T::Mem, json::kOmitEmpty),
      json::F("rootfs", &T::Rootfs, json::kOmitEmpty),
      json::F("volume", &T::Volume, json::kOmitEmpty),
      json::F("netrx", &T::NetRx, json::kOmitEmpty), json::F("nettx", &T::NetTx, json::kOmitEmpty));
}

// Thresholds of an access point rule, texts with their unit ("20MBps",
// "100qps") that nothing here reads.
struct AlertApThreshold {
  std::string Uplink;
  std::string Downlink;
  std::string Qps;
};
constexpr auto JsonFields(json::Of<AlertApThreshold>) {
  using T = AlertApThreshold;
  return json::Fields(json::F("uplink", &T::Uplink, json::kOmitEmpty),
                      json::F("downlink", &T::Downlink, json::kOmitEmpty),
                      json::F("qps", &T::Qps, json::kOmitEmpty));
}

// One contact entry of a rule: the contact method's id with the address,
// the number or both copied from it.
struct AlertMethod {
  uint64_t ID = 0;
  std::string Email;
  std::string Mobile;
  std::string Code;
};
constexpr auto JsonFields(json::Of<AlertMethod>) {
  using M = AlertMethod;
  return json::Fields(json::F("id", &M::ID), json::F("email", &M::Email, json::kOmitEmpty),
                      json::F("mobile", &M::Mobile, json::kOmitEmpty),
                      json::F("code", &M::Code, json::kOmitEmpty));
}

using AlertMethods = std::optional<std::vector<AlertMethod>>;

template <class R>
constexpr auto AlertRuleFields() {
  return json::Fields(json::F("level", &R::Level), json::F("threshold", &R::Threshold),
                      json::F("methods", &R::Methods));
}

// A container or service rule as written and as read.
struct UpdateContainerAlertArgs {
  std::string Level;
  std::optional<AlertContainerThreshold> Threshold;
  AlertMethods Methods;
};
constexpr auto JsonFields(json::Of<UpdateContainerAlertArgs>) {
  return AlertRuleFields<UpdateContainerAlertArgs>();
}
struct ContainerAlertInfo {
  std::string Level;
  std::optional<AlertContainerThreshold> Threshold;
  AlertMethods Methods;
};
constexpr auto JsonFields(json::Of<ContainerAlertInfo>) {
  return AlertRuleFields<ContainerAlertInfo>();
}

// An access point rule as written and as read.
struct UpdateApAlertArgs {
  std::string Level;
  std::optional<AlertApThreshold> Threshold;
  AlertMethods Methods;
};
constexpr auto JsonFields(json::Of<UpdateApAlertArgs>) {
  return AlertRuleFields<UpdateApAlertArgs>();
}
struct ApAlertInfo {
  std::string Level;
  std::optional<AlertApThreshold> Threshold;
  AlertMethods Methods;
};
constexpr auto JsonFields(json::Of<ApAlertInfo>) { return AlertRuleFields<ApAlertInfo>(); }

// The body of the rule deletions: {} for an empty level, which the
// platform reads as every level.
struct AlertLevelArgs {
  std::string Level;
};
constexpr auto JsonFields(json::Of<AlertLevelArgs>) {
  return json::Fields(json::F("level", &AlertLevelArgs::Level, json::kOmitEmpty));
}

// Configuration variables: name to any JSON value, kept as read.
using ConfigVars = std::optional<std::map<std::string, json::Value>>;
using ConfigListVars = std::optional<std::vector<std::map<std::string, json::Value>>>;

// A config service spec, named by its namespace.
struct ConfigServiceSpecInfo {
  std::string Namespace;
  ConfigVars Vars;
  ConfigListVars Listvars;
};
template <class S>
constexpr auto ConfigSpecFields() {
  return json::Fields(json::F("namespace", &S::Namespace), json::F("vars", &S::Vars),
                      json::F("listvars", &S::Listvars));
}
constexpr auto JsonFields(json::Of<ConfigServiceSpecInfo>) {
  return ConfigSpecFields<ConfigServiceSpecInfo>();
}
struct CreateConfigServiceSpecArgs {
  std::string Namespace;
  ConfigVars Vars;
  ConfigListVars Listvars;
};
constexpr auto JsonFields(json::Of<CreateConfigServiceSpecArgs>) {
  return ConfigSpecFields<CreateConfigServiceSpecArgs>();
}
// The namespace travels in the path.
struct UpdateConfigServiceSpecArgs {
  ConfigVars Vars;
  ConfigListVars Listvars;
};
constexpr auto JsonFields(json::Of<UpdateConfigServiceSpecArgs>) {
  using S = UpdateConfigServiceSpecArgs;
  return json::Fields(json::F("vars", &S::Vars), json::F("listvars", &S::Listvars));
}

struct GetWebProxyArgs {
  std::string Backend;
};
constexpr auto JsonFields(json::Of<GetWebProxyArgs>) {
  return json::Fields(json::F("backend", &GetWebProxyArgs::Backend));
}
struct WebProxyInfo {
  std::string Backend;
  std::string OneTimeURL;
};
constexpr auto JsonFields(json::Of<WebProxyInfo>) {
  return json::Fields(json::F("backend", &WebProxyInfo::Backend),
                      json::F("oneTimeUrl", &WebProxyInfo::OneTimeURL));
}

}  // namespace vurn::vurnsdk
