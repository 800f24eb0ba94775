/*
 * Keeps services and execs in vectors behind one mutex and hands out copies, so a caller never
 * holds a reference into guarded state. Execs are appended and not removed, which lets an id
 * double as an index. AppendInput wakes the tests blocked in WaitForInput.
 */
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

// Works in two passes: the state is decoded into a local list first, so a bad entry leaves the
// model untouched. PutService then locks for each service, as mu_ is not recursive.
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

bool V2Model::HasProcess(const std::string& ip, const std::string& process) const {
  std::lock_guard lock(mu_);
  for (const auto& [name, spec] : services_) {
    // Indexing a const Json with an absent key is undefined, hence contains before each [].
    if (!spec.contains("pods") || !spec["pods"].is_object()) continue;
    for (const auto& [pod_name, pod] : spec["pods"].items()) {
      if (pod.value("ip", "") != ip || !pod.contains("items")) continue;
      const Json& items = pod["items"];
      if (!items.is_array() || items.empty()) continue;
      // The last item is the latest version; a process found just in an earlier one does not
      // count.
      const Json& latest = items.back();
      if (latest.contains("podSpec") && latest["podSpec"].contains("processes") &&
          latest["podSpec"]["processes"].is_object() &&
          latest["podSpec"]["processes"].contains(process)) {
        return true;
      }
    }
  }
  return false;
}

void V2Model::ScriptExec(std::vector<std::string> command, ExecScript script) {
  std::lock_guard lock(mu_);
  scripts_[std::move(command)] = std::move(script);
}

ExecScript V2Model::ScriptFor(const std::vector<std::string>& command) const {
  std::lock_guard lock(mu_);
  auto it = scripts_.find(command);
  return it == scripts_.end() ? ExecScript{} : it->second;
}

V2Exec V2Model::NewExec(std::string ip, std::string process, std::vector<std::string> command) {
  std::lock_guard lock(mu_);
  // The first exec sees size 0, gets id 1 and lands at index 0.
  execs_.push_back({static_cast<int64_t>(execs_.size()) + 1, std::move(ip), std::move(process),
                    std::move(command), ""});
  return execs_.back();
}

std::optional<V2Exec> V2Model::FindExec(int64_t id) const {
  std::lock_guard lock(mu_);
  if (id < 1 || id > static_cast<int64_t>(execs_.size())) return std::nullopt;
  return execs_[id - 1];
}

void V2Model::AppendInput(int64_t id, std::string_view bytes) {
  std::lock_guard lock(mu_);
  if (id >= 1 && id <= static_cast<int64_t>(execs_.size())) execs_[id - 1].input.append(bytes);
  // Wakes all waiters, as each may wait for another id or size.
  input_cv_.notify_all();
}

bool V2Model::WaitForInput(int64_t id, size_t size, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  // The lock is released while waiting. An unknown id waits out the limit unless it appears and
  // gets input.
  return input_cv_.wait_for(lock, limit, [&] {
    return id >= 1 && id <= static_cast<int64_t>(execs_.size()) &&
           execs_[id - 1].input.size() >= size;
  });
}

}  // namespace vurn::fake
