// The second generation's streams group: /v2/pods/{ip}/processes/{proc}/exec,
// /v2/exec/{id}/... and /v1/webdav/{ip}/processes/{proc}/files/{path...}.
// An exec is made for a process of a pod's latest version in the v2 model
// (404 otherwise); its stream does what the v2 model's script for its command
// says. A process's files are the files model's tree "<ip>/<process>".
#include <charconv>

#include "fake/platform_routes.h"

namespace vurn::fake {
namespace {

using Json = nlohmann::ordered_json;

std::optional<V2Exec> ExecOf(Model& m, const Request& r) {
  const std::string& text = r.params.at("id");
  int64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return m.v2().FindExec(id);
}

Reply NoExec() { return Reply::Error(404, "exec not found"); }

Reply Exec(Model& m, const Request& r) {
  const std::string& ip = r.params.at("ip");
  const std::string& proc = r.params.at("proc");
  if (!m.v2().HasProcess(ip, proc)) return Reply::Error(404, "process " + proc + " not found");
  Json body = Json::parse(r.body, nullptr, false);
  if (!body.is_object() || !body.contains("command") || !body["command"].is_array()) {
    return Reply::Error(400, "bad exec request");
  }
  std::vector<std::string> command;
  for (const Json& w : body["command"])
    command.push_back(w.is_string() ? w.get<std::string>() : "");
  return JsonReply(Json{{"id", m.v2().NewExec(ip, proc, std::move(command)).id}});
}

Reply Resize(Model& m, const Request& r) { return ExecOf(m, r) ? Reply::Json(200, "") : NoExec(); }

Reply Start(Model& m, const Request& r) {
  auto exec = ExecOf(m, r);
  if (!exec) return NoExec();
  ExecScript script = m.v2().ScriptFor(exec->command);
  V2Model* v2 = &m.v2();
  std::string first = script.output;
  return Reply::Upgrade(
      std::move(first),
      ScriptedExecStream(std::move(script),
                         [v2, id = exec->id](std::string_view got) { v2->AppendInput(id, got); }));
}

std::string TreeOf(const Request& r) { return r.params.at("ip") + "/" + r.params.at("proc"); }

Reply GetFile(Model& m, const Request& r) { return GetTreeFile(m, TreeOf(r), r); }
Reply PutFile(Model& m, const Request& r) { return PutTreeFile(m, TreeOf(r), r); }

const PlatformRoute kStreamRoutes[] = {
    {"POST", "/v2/pods/{ip}/processes/{proc}/exec", Exec},
    {"POST", "/v2/exec/{id}/resize", Resize},
    {"POST", "/v2/exec/{id}/start", Start},
    {"GET", "/v1/webdav/{ip}/processes/{proc}/files/{path...}", GetFile},
    {"PUT", "/v1/webdav/{ip}/processes/{proc}/files/{path...}", PutFile},
};

}  // namespace

std::span<const PlatformRoute> V2StreamRoutes() { return kStreamRoutes; }

}  // namespace vurn::fake
