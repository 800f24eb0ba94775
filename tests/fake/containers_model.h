// The fake's containers group state: the execs created, what each was sent,
// and the output scripted per command.
//
// Not copyable; every method may be called from several threads.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

 private:
  mutable std::mutex mu_;
  std::map<std::vector<std::string>, ExecScript> scripts_;
  std::vector<FakeExec> execs_;
};

}  // namespace vurn::fake
