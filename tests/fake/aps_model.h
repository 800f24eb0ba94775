// The fake platform's access points: each kept as the JSON object GetAp
// answers (the keys of FullApInfo), ids from a counter, the public IP
// providers and the health states a test sets.
//
// Every method may be called from several threads. Not copyable.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vurn::fake {

struct ApsState {
  std::vector<nlohmann::ordered_json> aps;  // in the order the platform lists them
  int64_t next_id = 41;
  std::vector<std::string> providers;
  // Backend key ("a.b.c.d.service.stack") to the state the health check
  // reports; a key not here is "healthy".
  std::map<std::string, std::string> health;
};

class ApsModel {
 public:
  ApsModel() = default;
  ApsModel(const ApsModel&) = delete;
  ApsModel& operator=(const ApsModel&) = delete;

  // Replaces the state with the members "aps" (objects of GetAp's form;
  // "apid" may be left out and is then taken from the counter), "apNextId",
  // "apProviders" and "apHealth" of a state file's JSON object, e.g.
  //   {"apNextId": 41, "apProviders": ["aurora"],
  //    "aps": [{"type": "INTERNAL_IP", "ip": "10.77.0.41", "host": "cart.shop",
  //             "ports": [{"frontendPort": "80", "backendPort": "80", "proto": "TCP",
  //                        "backends": [{"stack": "shop", "service": "cart", "weight": 5}]}]}],
  //    "apHealth": {"10.77.1.2.cart.shop": "unhealthy"}}
  // Missing members are empty (the counter 41). On an error the state is
  // unchanged.
  Err LoadJson(std::string_view text);

  // Runs `fn` on the state under the model's lock and returns its result.
  template <class F>
  auto With(F&& fn) {
    std::lock_guard lock(mu_);
    return fn(state_);
  }

 private:
  std::mutex mu_;
  ApsState state_;
};

// The full form of an access point: every key of FullApInfo present, each
// port with every key of ApPortInfo (the fake's time, zero numbers, null
// lists), so a listing and inspect see what a platform would send.
nlohmann::ordered_json CompleteAp(nlohmann::ordered_json ap);
nlohmann::ordered_json CompletePort(nlohmann::ordered_json port);

}  // namespace vurn::fake
