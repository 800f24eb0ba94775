/*
 * Turns a state file's JSON into the access point list the fake answers from, filling in what a
 * sparse description leaves out. LoadJson parses the text, gives out ids and passes each object
 * through CompleteAp, which hands each port to CompletePort. The result is built apart from the
 * live state and moved in under the lock at the end. The route handlers use the same two functions
 * when they create an access point or write a port.
 */
#include "fake/aps_model.h"

#include "fake/platform_routes.h"

namespace vurn::fake {

namespace {

using Json = nlohmann::ordered_json;

// Puts `key` with `value` in its place when it is missing.
void Default(Json& obj, const char* key, Json value) {
  if (!obj.contains(key)) obj[key] = std::move(value);
}

}  // namespace

// Copies only the keys listed here, in this order, so another key on the port is dropped; a null
// that is present stays.
Json CompletePort(Json port) {
  Json out = Json::object();
  const std::pair<const char*, Json> keys[] = {
      {"proto", ""},
      {"frontendPort", ""},
      {"backendPort", ""},
      {"groupId", 0},
      {"sessionTimeoutSec", 0},
      {"proxyOptions", Json{{"failTimeoutMs", 0},
                            {"maxFails", 0},
                            {"nextUpstreamTries", 0},
                            {"nextUpstreamCond", nullptr}}},
      {"healthCheck", Json{{"enabled", false}, {"path", ""}, {"httpOkCodes", nullptr}}},
      {"enabled", true},
      {"createdAt", kFakeTime},
      {"updatedAt", kFakeTime},
      {"backends", nullptr},
      {"containerOptions", nullptr},
  };
  for (const auto& [key, zero] : keys) out[key] = port.contains(key) ? port[key] : zero;
  if (out["backends"].is_array()) {
    for (Json& b : out["backends"]) {
      Default(b, "stack", "default");
      Default(b, "service", "");
      Default(b, "weight", 10000);
      // Must follow the weight default, which it copies: weight 5 gives 5, none gives 10000.
      Default(b, "actualWeight", b["weight"]);
    }
  }
  return out;
}

Json CompleteAp(Json ap) {
  Default(ap, "type", "INTERNAL_IP");
  Default(ap, "title", "");
  Default(ap, "provider", "");
  Default(ap, "bandwidthMbps", 0);
  Default(ap, "trafficBytes", 0);
  Default(ap, "createdAt", kFakeTime);
  Default(ap, "updatedAt", kFakeTime);
  Default(ap, "ports", Json::array());
  for (Json& p : ap["ports"]) p = CompletePort(p);
  return ap;
}

Err ApsModel::LoadJson(std::string_view text) {
  Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return MakeError("aps state: not a JSON object");
  ApsState s;
  try {
    s.next_id = root.value("apNextId", int64_t{41});
    s.providers = root.value("apProviders", std::vector<std::string>{});
    s.health = root.value("apHealth", std::map<std::string, std::string>{});
    for (Json ap : root.value("aps", Json::array())) {
      if (!ap.is_object()) return MakeError("aps state: an access point is not an object");
      // With the counter at 41, two objects without an apid get 41 and 42, and 43 is kept for the
      // next.
      if (!ap.contains("apid")) ap["apid"] = s.next_id++;
      s.aps.push_back(CompleteAp(std::move(ap)));
    }
  } catch (const std::exception& e) {
    return MakeError(std::string("aps state: ") + e.what());
  }
  std::lock_guard lock(mu_);
  state_ = std::move(s);
  return nullptr;
}

}  // namespace vurn::fake
