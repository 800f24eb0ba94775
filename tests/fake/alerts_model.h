// The fake platform's alert rules and config service specs, kept as the
// JSON the routes answer. Not copyable; every method may be called from
// several threads.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vurn::fake {

class AlertsModel {
 public:
  using Json = nlohmann::ordered_json;
  AlertsModel() = default;
  AlertsModel(const AlertsModel&) = delete;
  AlertsModel& operator=(const AlertsModel&) = delete;

  // The keys of the rules' targets: "containers/<ip>",
  // "stacks/<stack>/services/<service>" (an empty stack filed as "default",
  // so that a rule set without a stack shows beside the stack's services),
  // "aps/<apid>".
  static std::string ContainerTarget(std::string_view ip);
  static std::string ServiceTarget(std::string_view stack, std::string_view service);
  static std::string ApTarget(std::string_view apid);

  // Replaces the rule of the target at rule["level"] (any text), or adds it
  // after the target's others.
  void PutRule(const std::string& target, Json rule);
  // The target's rule at `level` (none or one), every rule of it for "".
  std::vector<Json> Rules(const std::string& target, std::string_view level) const;
  // Removes the rule at `level`, every rule of the target for "".
  void DeleteRules(const std::string& target, std::string_view level);

  // Config service specs, keyed by their "namespace".
  void PutSpec(Json spec);
  std::vector<Json> Specs() const;
  std::optional<Json> Spec(std::string_view ns) const;
  bool DeleteSpec(std::string_view ns);

  // Replaces the rules with the member "alertRules" of a state file's JSON
  // object (missing: none), each a rule with its target:
  //   {"alertRules": [{"target": "aps/43", "level": "red",
  //                    "threshold": null, "methods": [{"id": 7}]}]}
  // On an error the state is unchanged.
  Err LoadJson(std::string_view text);

 private:
  struct Entry {
    std::string target;
    Json rule;
  };
  mutable std::mutex mu_;
  std::vector<Entry> rules_;
  std::vector<Json> specs_;
};

}  // namespace vurn::fake
