// The fake platform's second generation: services kept as the JSON of
// their GetService answer, listed in the order first put, and the execs
// started in pods' processes. Not copyable; every method may be called from
// several threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "fake/containers_model.h"

namespace vurn::fake {

struct V2Exec {
  int64_t id = 0;  // 1, 2, ... in order of creation
  std::string ip;
  std::string process;
  std::vector<std::string> command;
  std::string input;  // the bytes the client sent on the started stream
};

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

  // Whether a service's pod has the address `ip` and `process` among the
  // processes of its latest version.
  bool HasProcess(const std::string& ip, const std::string& process) const;
  // What the stream of an exec of `command` does (ExecScript); without a
  // script it closes at once.
  void ScriptExec(std::vector<std::string> command, ExecScript script);
  ExecScript ScriptFor(const std::vector<std::string>& command) const;
  V2Exec NewExec(std::string ip, std::string process, std::vector<std::string> command);
  std::optional<V2Exec> FindExec(int64_t id) const;
  void AppendInput(int64_t id, std::string_view bytes);
  // Waits until exec `id` has been sent at least `size` bytes, at most
  // `limit`; whether it has. The bytes reach the fake after the client's
  // call has returned: a test waits here before it reads them.
  bool WaitForInput(int64_t id, size_t size, std::chrono::milliseconds limit) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable input_cv_;
  std::vector<std::pair<std::string, Json>> services_;
  std::map<std::vector<std::string>, ExecScript> scripts_;
  std::vector<V2Exec> execs_;
};

}  // namespace vurn::fake
