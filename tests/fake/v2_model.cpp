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

}  // namespace vurn::fake
