#include "fake/model.h"

#include <nlohmann/json.hpp>

namespace vurn::fake {

namespace {

using nlohmann::json;

Err StateError(const std::string& what) { return MakeError("fail to read fake state: " + what); }

// A missing member or null is an empty list.
Result<std::vector<std::string>> ReadTexts(const json& parent, const char* key,
                                           const std::string& where) {
  std::vector<std::string> out;
  auto it = parent.find(key);
  if (it == parent.end() || it->is_null()) return out;
  if (!it->is_array()) return Fail(StateError(where + "." + key + " is not a list"));
  for (const json& v : *it) {
    if (!v.is_string()) return Fail(StateError(where + "." + key + " holds a non-text"));
    out.push_back(v.get<std::string>());
  }
  return out;
}

Result<std::string> ReadName(const json& object, const std::string& where) {
  if (!object.is_object()) return Fail(StateError(where + " is not an object"));
  auto it = object.find("name");
  if (it == object.end() || !it->is_string() || it->get<std::string>().empty()) {
    return Fail(StateError(where + " has no name"));
  }
  return it->get<std::string>();
}

Result<const json*> ReadList(const json& parent, const char* key, const std::string& where) {
  static const json kEmpty = json::array();
  auto it = parent.find(key);
  if (it == parent.end() || it->is_null()) return &kEmpty;
  if (!it->is_array()) return Fail(StateError(where + key + " is not a list"));
  return &*it;
}

}  // namespace

void Model::PutStack(FakeStack stack) {
  std::lock_guard lock(mu_);
  for (FakeStack& s : stacks_) {
    if (s.name == stack.name) {
      s = std::move(stack);
      return;
    }
  }
  stacks_.push_back(std::move(stack));
}

std::vector<FakeStack> Model::Stacks() const {
  std::lock_guard lock(mu_);
  return stacks_;
}

std::optional<FakeStack> Model::FindStack(std::string_view name) const {
  std::lock_guard lock(mu_);
  for (const FakeStack& s : stacks_) {
    if (s.name == name) return s;
  }
  return std::nullopt;
}

Err Model::LoadJson(std::string_view text) {
  json root = json::parse(text, nullptr, false);
  if (root.is_discarded()) return StateError("not JSON");
  if (!root.is_object()) return StateError("not a JSON object");
  auto stacks_json = ReadList(root, "stacks", "");
  if (!stacks_json) return stacks_json.error();
  std::vector<FakeStack> stacks;
  for (size_t i = 0; i < (*stacks_json)->size(); ++i) {
    const json& sj = (**stacks_json)[i];
    std::string where = "stacks[" + std::to_string(i) + "]";
    auto name = ReadName(sj, where);
    if (!name) return name.error();
    FakeStack stack{*name, {}};
    auto services_json = ReadList(sj, "services", where + ".");
    if (!services_json) return services_json.error();
    for (size_t k = 0; k < (*services_json)->size(); ++k) {
      const json& vj = (**services_json)[k];
      std::string vwhere = where + ".services[" + std::to_string(k) + "]";
      auto service_name = ReadName(vj, vwhere);
      if (!service_name) return service_name.error();
      auto ips = ReadTexts(vj, "containerIps", vwhere);
      if (!ips) return ips.error();
      stack.services.push_back(FakeService{*service_name, std::move(*ips)});
    }
    stacks.push_back(std::move(stack));
  }
  std::lock_guard lock(mu_);
  stacks_ = std::move(stacks);
  return nullptr;
}

}  // namespace vurn::fake
