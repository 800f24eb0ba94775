/*
 * Holds the platform's stacks and the faults to inject, both behind one mutex, and fills them from
 * a JSON state text. LoadJson walks the text with small readers that return either a value or an
 * error naming the place, such as "stacks[0].services[1]". It builds both lists apart from the
 * model and swaps them in at the end, so a failed load changes nothing. Lookups return copies, so
 * a caller changes a stack by putting it back with PutStack.
 */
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

// Also checks that the element is an object, so LoadJson calls it before reading other members,
// where value() would throw on anything else.
Result<std::string> ReadName(const json& object, const std::string& where) {
  if (!object.is_object()) return Fail(StateError(where + " is not an object"));
  auto it = object.find("name");
  if (it == object.end() || !it->is_string() || it->get<std::string>().empty()) {
    return Fail(StateError(where + " has no name"));
  }
  return it->get<std::string>();
}

// The result points into parent, which must outlive it, or to the static empty list. Unlike in
// ReadTexts, where has to bring its own dot: the root passes "" and a stack passes "stacks[0].".
Result<const json*> ReadList(const json& parent, const char* key, const std::string& where) {
  static const json kEmpty = json::array();
  auto it = parent.find(key);
  if (it == parent.end() || it->is_null()) return &kEmpty;
  if (!it->is_array()) return Fail(StateError(where + key + " is not a list"));
  return &*it;
}

// The service's optional members, counted back from `now`; throws
// nlohmann's type error for a member of the wrong kind.
void ReadServiceExtras(const json& vj, FakeService& service, Clock::time_point now) {
  using ojson = nlohmann::ordered_json;
  // Passing the current value as the default means that a missing member changes nothing.
  service.image = vj.value("image", service.image);
  service.unit_type = vj.value("unitType", service.unit_type);
  service.revision = vj.value("revision", service.revision);
  service.state = vj.value("state", service.state);
  service.status = vj.value("status", service.status);
  service.stateful = vj.value("stateful", service.stateful);
  service.nat_ip = vj.value("natip", service.nat_ip);
  // The two JSON types differ, so the value goes through its text. Object members arrive sorted by
  // key, because the plain json type has already sorted them.
  if (vj.contains("spec")) service.spec = ojson::parse(vj["spec"].dump());
  if (vj.contains("volumes")) service.volumes = ojson::parse(vj["volumes"].dump());
  if (vj.contains("metadata")) service.metadata = ojson::parse(vj["metadata"].dump());
  if (vj.contains("updatedAgoSec")) {
    // An age of 60 means one minute before now.
    service.updated_at = now - std::chrono::seconds(vj["updatedAgoSec"].get<int64_t>());
  }
  if (vj.contains("createdAgoSec")) {
    service.created_at = now - std::chrono::seconds(vj["createdAgoSec"].get<int64_t>());
  }
  // Comes after updatedAgoSec and so wins over it. The clock's minimum stands for a time that was
  // not set; any other text here is ignored.
  if (vj.value("updatedAt", "") == "zero") service.updated_at = Clock::time_point::min();
  if (vj.contains("statusScript")) {
    service.status_script = vj["statusScript"].get<std::vector<std::string>>();
  }
}

}  // namespace

// The last part runs from 2 to 251, then the third part goes up by one: n = 249 gives 0 and 251, n
// = 250 gives 1 and 2. No lock is taken here.
std::string Model::NextIp() {
  int n = next_ip_++;
  return "10.8." + std::to_string(n / 250) + "." + std::to_string(2 + n % 250);
}

void Model::AddFault(Fault fault) {
  std::lock_guard lock(mu_);
  faults_.push_back(std::move(fault));
}

std::optional<Fault> Model::HitFault(std::string_view method, std::string_view path) {
  std::lock_guard lock(mu_);
  for (Fault& f : faults_) {
    if (f.method != method || f.path != path) continue;
    // Counted before the test, so nth = 1 means the first matching request; nth = 0 fires each
    // time. A fault that matches but does not fire still counts the request, and the search goes
    // on. One that fires ends the search, so entries after it do not count that request.
    ++f.hits;
    if (f.nth == 0 || f.nth == f.hits) return f;
  }
  return std::nullopt;
}

void Model::PutStack(FakeStack stack) {
  std::lock_guard lock(mu_);
  for (FakeStack& s : stacks_) {
    if (s.name == stack.name) {
      // Replaced in place, so the stack keeps its position in the list.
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
  // Read once, so services with the same age in the file get exactly the same time.
  const Clock::time_point now = Clock::now();
  for (size_t i = 0; i < (*stacks_json)->size(); ++i) {
    const json& sj = (**stacks_json)[i];
    std::string where = "stacks[" + std::to_string(i) + "]";
    auto name = ReadName(sj, where);
    if (!name) return name.error();
    FakeStack stack{*name, {}};
    // value() throws when a member has the wrong type; the catch turns that into an error that
    // names the stack.
    try {
      stack.deployed = sj.value("isDeployed", stack.deployed);
      stack.status = sj.value("status", stack.status);
    } catch (const std::exception& e) {
      return StateError(where + ": " + e.what());
    }
    auto stack_metadata = ReadTexts(sj, "metadata", where);
    if (!stack_metadata) return stack_metadata.error();
    stack.metadata = std::move(*stack_metadata);
    auto services_json = ReadList(sj, "services", where + ".");
    if (!services_json) return services_json.error();
    // The first bad service ends the whole load, not just its stack.
    for (size_t k = 0; k < (*services_json)->size(); ++k) {
      const json& vj = (**services_json)[k];
      std::string vwhere = where + ".services[" + std::to_string(k) + "]";
      auto service_name = ReadName(vj, vwhere);
      if (!service_name) return service_name.error();
      auto ips = ReadTexts(vj, "containerIps", vwhere);
      if (!ips) return ips.error();
      FakeService service{*service_name, std::move(*ips)};
      try {
        ReadServiceExtras(vj, service, now);
      } catch (const std::exception& e) {
        return StateError(vwhere + ": " + e.what());
      }
      stack.services.push_back(std::move(service));
    }
    stacks.push_back(std::move(stack));
  }
  std::vector<Fault> faults;
  auto faults_json = ReadList(root, "faults", "");
  if (!faults_json) return faults_json.error();
  try {
    for (const json& fj : **faults_json) {
      // A fault needs a method and a path, as at() throws without them. With the rest left out it
      // fires on each matching request with status 500.
      faults.push_back(Fault{.method = fj.at("method").get<std::string>(),
                             .path = fj.at("path").get<std::string>(),
                             .nth = fj.value("nth", 0),
                             .status = fj.value("status", 500),
                             .error = fj.value("error", std::string()),
                             .hang = fj.value("hang", false)});
    }
  } catch (const std::exception& e) {
    return StateError(std::string("faults: ") + e.what());
  }
  // Both lists change under one lock, so no reader sees new stacks with old faults. A text without
  // "stacks" or "faults" empties that list.
  std::lock_guard lock(mu_);
  stacks_ = std::move(stacks);
  faults_ = std::move(faults);
  return nullptr;
}

}  // namespace vurn::fake
