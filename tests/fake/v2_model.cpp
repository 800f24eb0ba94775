#include "fake/v2_model.h"

namespace vurn::fake {

void V2Model::PutService(const std::string& name, Json spec) {
  std::lock_guard lock(mu_);
  for (auto& [n, s] : services_) {
    if (n == name) {
      s = std::move(spec);
      return;
    }
  }
  services_.emplace_back(name, std::move(spec));
}

std::vector<std::pair<std::string, V2Model::Json>> V2Model::Services() const {
  std::lock_guard lock(mu_);
  return services_;
}

std::optional<V2Model::Json> V2Model::Service(const std::string& name) const {
  std::lock_guard lock(mu_);
  for (const auto& [n, s] : services_) {
    if (n == name) return s;
  }
  return std::nullopt;
}

Err V2Model::LoadJson(std::string_view text) {
  Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return MakeError("v2 state: not a JSON object");
  std::vector<std::pair<std::string, Json>> services;
  try {
    for (const Json& s : root.value("v2Services", Json::array())) {
      services.emplace_back(s.at("name").get<std::string>(), s.value("spec", Json::object()));
    }
  } catch (const std::exception& e) {
    return MakeError(std::string("v2 state: ") + e.what());
  }
  for (auto& [name, spec] : services) PutService(name, std::move(spec));
  return nullptr;
}

}  // namespace vurn::fake
