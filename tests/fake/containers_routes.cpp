// The containers group of the fake platform: /v3/containers/{ip}/..., the exec stream an upgrade.
#include "fake/platform_routes.h"
#include "fake/route_table.h"

namespace vurn::fake {

namespace {

using Json = nlohmann::ordered_json;

// Looks the IP up among the services of all stacks and answers for the first match. A record
// stored for an IP that no service lists is never consulted, and the answer is 404.
Reply GetContainerInspect(Model& model, const Request& request) {
  const std::string& ip = request.params.at("ip");
  for (const FakeStack& stack : model.Stacks()) {
    for (const FakeService& service : stack.services) {
      for (const std::string& each : service.container_ips) {
        if (each != ip) continue;
        // Defaults for a container without a record. Any service status other than "RUNNING" is
        // reported as "EXITED".
        Json record{{"cpu", {{"coreUsage", 0.5}, {"totalUsage", 1.5}}},
                    {"disk", {{"usage", 4096}}},
                    {"exitCode", 0},
                    {"exitMsg", ""},
                    {"ip", ip},
                    {"memory", {{"cache", 1024}, {"usage", 2048}}},
                    {"network", {{"rxBs", 1.0}, {"rxBytes", 10}, {"txBs", 2.0}, {"txBytes", 20}}},
                    {"revision", 1},
                    {"service", service.name},
                    {"stack", stack.name},
                    {"status", service.status == "RUNNING" ? "RUNNING" : "EXITED"},
                    {"createdAt", kFakeTime},
                    {"startedAt", kFakeTime},
                    {"finishedAt", "0001-01-01T00:00:00Z"}};
        // The update replaces whole top-level members rather than merging them: a record with
        // "memory": {"usage": 1} leaves no "cache" in the answer.
        if (auto members = model.containers().Record(ip)) record.update(*members);
        return JsonReply(record);
      }
    }
  }
  return Reply::Error(404, "E30001: container " + ip + " not found");
}

// Shared by start, stop, restart and commit. It changes no state and does not check the IP, so
// later inspections answer as before.
Reply Empty(Model&, const Request&) { return Reply::Json(200, ""); }

// The IPs of every container, or of those the query's stack and service name.
Reply ListContainers(Model& model, const Request& request) {
  // Empty means no filter, so "stack=" selects the same containers as leaving the parameter out.
  std::string stack, service;
  // Cuts one pair off the front per pass: "stack=web&service=api" yields "stack=web" and leaves
  // "service=api", whose pass finds no '&' and empties rest.
  for (std::string_view rest = request.query; !rest.empty();) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? "" : rest.substr(amp + 1);
    size_t eq = pair.find('=');
    // Continuing is fine here because rest has already moved past this pair.
    if (eq == std::string_view::npos) continue;
    // Only the value is decoded; the key is compared as sent. When a key is repeated, the last
    // value wins.
    std::string value = PercentDecode(pair.substr(eq + 1));
    if (pair.substr(0, eq) == "stack") stack = value;
    if (pair.substr(0, eq) == "service") service = value;
  }
  Json out = Json::array();
  for (const FakeStack& s : model.Stacks()) {
    if (!stack.empty() && s.name != stack) continue;
    for (const FakeService& svc : s.services) {
      if (!service.empty() && svc.name != service) continue;
      for (const std::string& ip : svc.container_ips) out.push_back(ip);
    }
  }
  return JsonReply(out);
}

Reply Exec(Model& model, const Request& request) {
  // A parse failure gives a discarded value, which is not an object, so malformed JSON gets the
  // same 400 as a missing command.
  Json body = Json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("command") || !body["command"].is_array()) {
    return Reply::Error(400, "E30001: bad exec request");
  }
  std::vector<std::string> command;
  // A word that is not a string becomes an empty one, which keeps the number and position of the
  // arguments.
  for (const Json& w : body["command"])
    command.push_back(w.is_string() ? w.get<std::string>() : "");
  // The IP is stored without checking that a service has it. The client needs the returned id for
  // the resize and start routes.
  FakeExec e = model.containers().NewExec(request.params.at("ip"), std::move(command));
  return JsonReply(Json{{"execId", e.id}});
}

Reply Resize(Model& model, const Request& request) {
  // Only the exec id is checked: the IP in the path is not compared with the exec's own, and the
  // requested size is not used.
  if (!model.containers().FindExec(request.params.at("exec"))) {
    return Reply::Error(404, "E30002: exec not found");
  }
  return Reply::Json(200, "");
}

// Goes from the exec id to its command and from there to the script, so execs of the same command
// behave alike while each keeps its own input.
Reply StartExec(Model& model, const Request& request) {
  const std::string id = request.params.at("exec");
  auto exec = model.containers().FindExec(id);
  if (!exec) return Reply::Error(404, "E30002: exec not found");
  ExecScript script = model.containers().ScriptFor(exec->command);
  // The stream handler can run after this function has returned, so it captures this pointer and a
  // copy of the id instead of references to locals. The model must outlive the stream.
  ContainersModel* containers = &model.containers();
  return Reply::Upgrade(script.output,
                        ScriptedExecStream(script, [containers, id](std::string_view got) {
                          containers->AppendInput(id, got);
                        }));
}

const PlatformRoute kContainerRoutes[] = {
    {"GET", "/v3/containers/{ip}/inspect", GetContainerInspect},
    {"GET", "/v3/containers", ListContainers},
    {"POST", "/v3/containers/{ip}/start", Empty},
    {"POST", "/v3/containers/{ip}/stop", Empty},
    {"POST", "/v3/containers/{ip}/restart", Empty},
    {"POST", "/v3/containers/{ip}/commit", Empty},
    {"POST", "/v3/containers/{ip}/exec", Exec},
    {"POST", "/v3/containers/{ip}/exec/{exec}/resize", Resize},
    {"POST", "/v3/containers/{ip}/exec/{exec}/start", StartExec},
};

}  // namespace

// The scripted output goes out with the head; then, as scripted, the
// client's input is kept until it ends (or the end byte comes).
StreamHandler ScriptedExecStream(ExecScript script, std::function<void(std::string_view)> keep) {
  // The closure owns both the script and the callback, since it outlives this call.
  return [script = std::move(script), keep = std::move(keep)](Stream& stream) {
    if (script.wait_for_input) {
      char buf[4096];
      // A read of zero bytes means that the client's input has ended.
      for (size_t n; (n = stream.Read(buf, sizeof(buf))) > 0;) {
        std::string_view got(buf, n);
        // Kept before the end byte is looked for, so the chunk that holds it is stored whole: with
        // end byte 'q', "abqcd" keeps all five bytes and then the stream closes.
        keep(got);
        if (script.end_byte && got.find(*script.end_byte) != std::string_view::npos) break;
      }
    }
    // Reached at once when the script does not wait for input.
    stream.Close();
  };
}

std::span<const PlatformRoute> ContainerRoutes() { return kContainerRoutes; }

}  // namespace vurn::fake
