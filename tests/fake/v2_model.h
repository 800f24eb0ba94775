// The fake platform's second generation: services kept as the JSON of
// their GetService answer, listed in the order first put. Not copyable;
// every method may be called from several threads.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<std::string, Json>> services_;
};

}  // namespace vurn::fake
