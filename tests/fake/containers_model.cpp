#include "fake/containers_model.h"

namespace vurn::fake {

void ContainersModel::ScriptExec(std::vector<std::string> command, ExecScript script) {
  std::lock_guard<std::mutex> lock(mu_);
  scripts_[std::move(command)] = std::move(script);
}

ExecScript ContainersModel::ScriptFor(const std::vector<std::string>& command) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = scripts_.find(command);
  return it == scripts_.end() ? ExecScript{} : it->second;
}

FakeExec ContainersModel::NewExec(std::string ip, std::vector<std::string> command) {
  std::lock_guard<std::mutex> lock(mu_);
  FakeExec e{"exec-" + std::to_string(execs_.size() + 1), std::move(ip), std::move(command), ""};
  execs_.push_back(e);
  return e;
}

std::optional<FakeExec> ContainersModel::FindExec(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const FakeExec& e : execs_) {
    if (e.id == id) return e;
  }
  return std::nullopt;
}

void ContainersModel::AppendInput(const std::string& id, std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  for (FakeExec& e : execs_) {
    if (e.id == id) e.input.append(bytes);
  }
}

std::vector<FakeExec> ContainersModel::Execs() const {
  std::lock_guard<std::mutex> lock(mu_);
  return execs_;
}

}  // namespace vurn::fake
