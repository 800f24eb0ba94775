// The fake platform's second generation: services kept as the JSON of
// their GetService answer, listed in the order first put. Not copyable;
// every method may be called from several threads.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace vurn::fake {

class V2Model {
 public:
  using Json = nlohmann::ordered_json;
  V2Model() = default;
  V2Model(const V2Model&) = delete;
  V2Model& operator=(const V2Model&) = delete;

  // Adds the service `name` with its ServiceGetSpec object (its "title" is
  // the listing's too), or replaces it where it stands.
  void PutService(const std::string& name, Json spec);
  // (name, spec) in the order first put.
  std::vector<std::pair<std::string, Json>> Services() const;
  std::optional<Json> Service(const std::string& name) const;
  // Puts each {"name": ..., "spec": {...}} of the state's "v2Services", in
  // order; a state without the key puts nothing.
  Err LoadJson(std::string_view text);

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, Json>> services_;
};

}  // namespace vurn::fake
