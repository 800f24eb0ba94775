/*
 * Keeps alert rules and config specs in two plain lists, searched from the front under one mutex.
 * A rule is identified by its target string and the level inside its JSON, a spec by the namespace
 * inside its JSON. Writers replace a match in place or append, so the order of first insertion is
 * kept. Readers get copies, which stay valid after the lock is released.
 */
#include "fake/alerts_model.h"

#include <algorithm>

namespace vurn::fake {

namespace {

// A missing level and one that is not a string both count as "".
std::string LevelOf(const AlertsModel::Json& rule) {
  auto it = rule.find("level");
  return it != rule.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

std::string AlertsModel::ContainerTarget(std::string_view ip) {
  return "containers/" + std::string(ip);
}

std::string AlertsModel::ServiceTarget(std::string_view stack, std::string_view service) {
  return "stacks/" + std::string(stack.empty() ? "default" : stack) + "/services/" +
         std::string(service);
}

std::string AlertsModel::ApTarget(std::string_view apid) { return "aps/" + std::string(apid); }

void AlertsModel::PutRule(const std::string& target, Json rule) {
  std::lock_guard lock(mu_);
  // Taken before the loop because the rule is moved away on a match.
  const std::string level = LevelOf(rule);
  for (Entry& e : rules_) {
    if (e.target == target && LevelOf(e.rule) == level) {
      e.rule = std::move(rule);
      return;
    }
  }
  rules_.push_back({target, std::move(rule)});
}

std::vector<AlertsModel::Json> AlertsModel::Rules(const std::string& target,
                                                  std::string_view level) const {
  std::lock_guard lock(mu_);
  std::vector<Json> out;
  for (const Entry& e : rules_) {
    if (e.target == target && (level.empty() || LevelOf(e.rule) == level)) out.push_back(e.rule);
  }
  return out;
}

void AlertsModel::DeleteRules(const std::string& target, std::string_view level) {
  std::lock_guard lock(mu_);
  std::erase_if(rules_, [&](const Entry& e) {
    return e.target == target && (level.empty() || LevelOf(e.rule) == level);
  });
}

// Specs without a namespace all share the key "", so a second one replaces the first.
void AlertsModel::PutSpec(Json spec) {
  std::lock_guard lock(mu_);
  const std::string ns = spec.value("namespace", "");
  for (Json& s : specs_) {
    if (s.value("namespace", "") == ns) {
      s = std::move(spec);
      return;
    }
  }
  specs_.push_back(std::move(spec));
}

std::vector<AlertsModel::Json> AlertsModel::Specs() const {
  std::lock_guard lock(mu_);
  return specs_;
}

std::optional<AlertsModel::Json> AlertsModel::Spec(std::string_view ns) const {
  std::lock_guard lock(mu_);
  for (const Json& s : specs_) {
    if (s.value("namespace", "") == ns) return s;
  }
  return std::nullopt;
}

bool AlertsModel::DeleteSpec(std::string_view ns) {
  std::lock_guard lock(mu_);
  return std::erase_if(specs_, [&](const Json& s) { return s.value("namespace", "") == ns; }) > 0;
}

Err AlertsModel::LoadJson(std::string_view text) {
  Json root = Json::parse(text, nullptr, false);
  if (!root.is_object()) return MakeError("fake alerts state: not a JSON object");
  // Rules are gathered in a local list and swapped in at the end, so an error halfway leaves the
  // model as it was and the lock is held only for the swap. The specs are not touched.
  std::vector<Entry> rules;
  auto it = root.find("alertRules");
  if (it != root.end()) {
    if (!it->is_array()) return MakeError("fake alerts state: alertRules is not a list");
    for (const Json& r : *it) {
      auto target = r.find("target");
      if (!r.is_object() || target == r.end() || !target->is_string()) {
        return MakeError("fake alerts state: a rule without a target");
      }
      // The target is kept in the entry, so it is removed from the copy, and Rules answers without
      // it. The iterator points into the original and survives the erase.
      Json rule = r;
      rule.erase("target");
      rules.push_back({target->get<std::string>(), std::move(rule)});
    }
  }
  std::lock_guard lock(mu_);
  rules_ = std::move(rules);
  return nullptr;
}

}  // namespace vurn::fake
