/*
 * Keeps the container side of the fake in memory: execs with the input they received, output
 * scripts keyed by command, and inspection records keyed by IP. LoadJson fills the scripts and
 * records through the same public setters that other callers use. An exec starts with NewExec,
 * whose id then leads FindExec and AppendInput to it. One mutex guards all three collections, and
 * the getters return copies, so nothing handed out refers to guarded data.
 */
#include "fake/containers_model.h"

#include <chrono>
#include <ctime>

#include "fake/platform.h"

namespace vurn::fake {

namespace {

// RFC 3339 in UTC, to the second.
std::string TimeText(std::chrono::system_clock::time_point at) {
  std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  // gmtime_r fills the caller's tm, whereas gmtime would share one static buffer between threads.
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

}  // namespace

void ContainersModel::PutRecord(const std::string& ip, nlohmann::ordered_json members) {
  std::lock_guard<std::mutex> lock(mu_);
  records_[ip] = std::move(members);
}

std::optional<nlohmann::ordered_json> ContainersModel::Record(const std::string& ip) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = records_.find(ip);
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

Err ContainersModel::LoadJson(std::string_view text) {
  using Json = nlohmann::ordered_json;
  // With exceptions turned off, bad text gives a discarded value, which the next check turns into
  // an error.
  Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    return MakeError("containers state: not a JSON object");
  }
  const auto now = std::chrono::system_clock::now();
  try {
    // Taken by value because the loop rewrites members before storing the object.
    for (Json c : root.value("containers", Json::array())) {
      std::string ip = c.at("ip").get<std::string>();
      if (c.contains("startedAgoSec")) {
        // Replaces any "startedAt" already given: 90 at a load time of 12:00:00 gives 11:58:30.
        c["startedAt"] = TimeText(now - std::chrono::seconds(c["startedAgoSec"].get<int64_t>()));
        c.erase("startedAgoSec");
      }
      // PutRecord and ScriptExec each take mu_, which is not recursive, so LoadJson must not hold
      // it here. Entries stored before a later one fails stay stored.
      PutRecord(ip, std::move(c));
    }
    for (const Json& e : root.value("execScripts", Json::array())) {
      ExecScript script;
      for (const Json& frame : e.value("output", Json::array())) {
        script.output += ExecFrame(frame.at(0).get<uint8_t>(), frame.at(1).get<std::string>());
      }
      script.wait_for_input = e.value("waitForInput", false);
      std::string end = e.value("endByte", "");
      // Only the first character counts; an empty text leaves end_byte unset.
      if (!end.empty()) script.end_byte = end[0];
      ScriptExec(e.at("command").get<std::vector<std::string>>(), std::move(script));
    }
  } catch (const std::exception& e) {
    return MakeError(std::string("containers state: ") + e.what());
  }
  return nullptr;
}

void ContainersModel::ScriptExec(std::vector<std::string> command, ExecScript script) {
  std::lock_guard<std::mutex> lock(mu_);
  // The key is the exact word list, so {"ls", "-l"} and {"ls -l"} are different commands. A second
  // script for the same command replaces the first.
  scripts_[std::move(command)] = std::move(script);
}

ExecScript ContainersModel::ScriptFor(const std::vector<std::string>& command) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = scripts_.find(command);
  return it == scripts_.end() ? ExecScript{} : it->second;
}

FakeExec ContainersModel::NewExec(std::string ip, std::vector<std::string> command) {
  std::lock_guard<std::mutex> lock(mu_);
  // Ids stay unique because the size is read under the lock and execs are never removed: with two
  // stored, the next is "exec-3".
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
    // An unknown id matches nothing and the bytes are dropped silently.
    if (e.id == id) e.input.append(bytes);
  }
}

std::vector<FakeExec> ContainersModel::Execs() const {
  std::lock_guard<std::mutex> lock(mu_);
  return execs_;
}

}  // namespace vurn::fake
