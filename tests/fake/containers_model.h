// The fake's containers group state: the execs created, what each was sent,
// and the output scripted per command.
//
// Not copyable; every method may be called from several threads.
#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vurn::fake {

struct FakeExec {
  std::string id;  // "exec-1", "exec-2", ... in order of creation
  std::string ip;
  std::vector<std::string> command;
  std::string input;  // the bytes the client sent on the started stream
};

// What the stream of an exec of one command does after the 101: send
// `output` (frames, see ExecFrame) in the same packet as the head, then
// close at once, or, with `wait_for_input`, read the client's bytes until
// they end (or until `end_byte` arrives) and close then.
struct ExecScript {
  std::string output;
  bool wait_for_input = false;
  std::optional<char> end_byte;
};

class ContainersModel {
 public:
  ContainersModel() = default;
  ContainersModel(const ContainersModel&) = delete;
  ContainersModel& operator=(const ContainersModel&) = delete;

  void ScriptExec(std::vector<std::string> command, ExecScript script);
  // The script of the command; without one the stream closes at once.
  ExecScript ScriptFor(const std::vector<std::string>& command) const;

  FakeExec NewExec(std::string ip, std::vector<std::string> command);
  std::optional<FakeExec> FindExec(const std::string& id) const;
  void AppendInput(const std::string& id, std::string_view bytes);
  std::vector<FakeExec> Execs() const;

  // Members that the inspection of the container at `ip` answers in place
  // of the ones made up from its service.
  void PutRecord(const std::string& ip, nlohmann::ordered_json members);
  std::optional<nlohmann::ordered_json> Record(const std::string& ip) const;

  // The state's "containers" (objects with "ip" and any inspection members;
  // "startedAgoSec" sets "startedAt" that long before the load) and
  // "execScripts" ({"command": [...], "output": [[stream, text], ...],
  // "waitForInput": bool, "endByte": one-character text}).
  Err LoadJson(std::string_view text);

 private:
  mutable std::mutex mu_;
  std::map<std::vector<std::string>, ExecScript> scripts_;
  std::vector<FakeExec> execs_;
  std::map<std::string, nlohmann::ordered_json> records_;
};

}  // namespace vurn::fake
