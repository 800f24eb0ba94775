// The stacks and services group of the fake platform: every route answers
// from the model and changes it as the call says.
#include <algorithm>
#include <chrono>

#include "fake/platform_routes.h"

namespace vurn::fake {

namespace {

using Json = nlohmann::ordered_json;
using Stacks = std::vector<FakeStack>;

// WithStack gives this answer before a handler's own code runs, so an unknown stack is reported
// ahead of an unknown service.
Reply NoStack(const std::string& name) {
  return Reply::Error(404, "E20001: stack " + name + " not found");
}
Reply NoService(const std::string& name) {
  return Reply::Error(404, "E20002: service " + name + " not found");
}
// Calls that change something answer 200 with an empty body, not with the changed object.
Reply StackOk() { return Reply::Json(200, ""); }

// A default time point gives the fixed kFakeTime, and the minimum gives the year 1 text. Other
// times are cut to whole seconds with a constant .5 fraction: 60.9 s after the epoch gives
// 1970-01-01T00:01:00.5Z.
std::string TimeText(Clock::time_point at) {
  if (at == Clock::time_point{}) return kFakeTime;
  if (at == Clock::time_point::min()) return "0001-01-01T00:00:00Z";
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.5Z", &tm);
  return buf;
}

// Builds the full set of spec keys with defaults, then lays the stored spec over them. The key
// order stays fixed, because the JSON type is ordered and replacing a value keeps its place.
Json SpecExport(const FakeService& s) {
  Json spec{{"autoRestart", "on_failure"},
            {"command", nullptr},
            {"entryPoint", nullptr},
            {"envs", nullptr},
            {"hosts", nullptr},
            {"image", s.image},
            {"logCollectors", nullptr},
            {"confs", nullptr},
            {"stopGraceSec", 0},
            {"workDir", ""},
            {"unitType", s.unit_type}};
  for (const auto& [key, value] : s.spec.items()) {
    // Stored keys outside the set above are left out of the answer, though they stay in the
    // service's own spec.
    if (spec.contains(key)) spec[key] = value;
  }
  return spec;
}

// The status is a parameter so that an inspect call can show a scripted one without changing the
// service. The instance count is taken from the address list, so the two can't disagree.
Json ServiceInfo(const FakeStack& stack, const FakeService& s, const std::string& status) {
  return Json{{"containerIps", s.container_ips},
              {"instanceNum", s.container_ips.size()},
              {"updateParallelism", s.update_parallelism},
              {"metadata", s.metadata},
              {"name", s.name},
              {"revision", s.revision},
              {"spec", SpecExport(s)},
              {"stack", stack.name},
              {"state", s.state},
              {"stateful", s.stateful},
              {"status", status},
              {"updateSpec", SpecExport(s)},
              {"volumes", s.volumes},
              {"updateProgress", 0},
              {"updatingProgress", 0},
              {"createdAt", TimeText(s.created_at)},
              {"updatedAt", TimeText(s.updated_at)},
              {"apPorts", Json::array()}};
}

// Holds the definition of the service and leaves out what belongs to a running one: addresses,
// revision, state, status and times.
Json ServiceExport(const FakeService& s) {
  return Json{{"instanceNum", s.container_ips.size()},
              {"updateParallelism", s.update_parallelism},
              {"metadata", s.metadata},
              {"name", s.name},
              {"spec", SpecExport(s)},
              {"stateful", s.stateful},
              {"volumes", s.volumes}};
}

Json StackInfo(const FakeStack& stack) {
  // Starting from an array makes a stack without services answer [] where a plain Json would give
  // null.
  Json names = Json::array();
  for (const FakeService& service : stack.services) names.push_back(service.name);
  return Json{{"isDeployed", stack.deployed},
              {"metadata", stack.metadata},
              {"name", stack.name},
              {"services", std::move(names)},
              {"status", stack.status}};
}

// The pointer leads into the vector itself, so edits through it reach the stored stack. It stops
// being valid once the vector grows or loses elements. The overload for services works the same
// way.
FakeStack* Find(Stacks& stacks, const std::string& name) {
  for (FakeStack& s : stacks) {
    if (s.name == name) return &s;
  }
  return nullptr;
}
FakeService* Find(FakeStack& stack, const std::string& name) {
  for (FakeService& s : stack.services) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// Parsing with exceptions off marks bad or empty input as discarded, which becomes a null value
// here. Callers must test is_object() before value(), since value() throws on anything that isn't
// an object.
Json StackBody(const Request& request) {
  Json body = Json::parse(request.body, nullptr, false);
  return body.is_discarded() ? Json() : body;
}

// Runs `act` on the named stack, or answers its 404.
template <class F>
Reply WithStack(Model& model, const Request& request, F act) {
  // at() throws if the route pattern has no {stack}, so this helper fits only routes that name
  // one.
  const std::string& name = request.params.at("stack");
  // The lookup, the action and the reply are done inside Edit, so the references given to act must
  // not be kept after it returns.
  return model.Edit([&](Stacks& stacks) {
    FakeStack* stack = Find(stacks, name);
    return stack ? act(stacks, *stack) : NoStack(name);
  });
}

// Runs `act` on the named service of the named stack, or answers the 404.
template <class F>
Reply WithService(Model& model, const Request& request, F act) {
  // Nesting in WithStack settles the stack first. The action also gets the stack, which deleting a
  // service needs.
  return WithStack(model, request, [&](Stacks&, FakeStack& stack) {
    const std::string& name = request.params.at("service");
    FakeService* service = Find(stack, name);
    return service ? act(stack, *service) : NoService(name);
  });
}

// Shrinks from the end and grows with fresh addresses, so the containers that remain keep theirs.
// Going from 3 to 1 drops the last two; going back to 3 draws two new ones. A negative count is
// treated as 0.
void Resize(Model& model, FakeService& service, int64_t count) {
  if (count < 0) count = 0;
  while (static_cast<int64_t>(service.container_ips.size()) > count) {
    service.container_ips.pop_back();
  }
  while (static_cast<int64_t>(service.container_ips.size()) < count) {
    service.container_ips.push_back(model.NextIp());
  }
}

// Built from a CreateServiceArgs body: DEPLOYED, RUNNING, revision 1, now.
FakeService NewService(Model& model, const Json& args) {
  // State, status and revision are not set here and come from the defaults of FakeService. The
  // args must be an object, because value() throws on other types.
  FakeService s;
  s.name = args.value("name", "");
  // The conditional yields a temporary copy, which the const reference keeps alive to the end of
  // the function. The contains() test has to come first, as [] on a const object requires the key
  // to exist.
  const Json& spec = args.contains("spec") && args["spec"].is_object() ? args["spec"] : Json();
  if (spec.is_object()) {
    s.image = spec.value("image", "");
    s.unit_type = spec.value("unitType", "");
    // Keeps the whole spec, including keys that SpecExport won't show.
    s.spec = spec;
  }
  s.stateful = args.value("stateful", false);
  s.update_parallelism = args.value("updateParallelism", int64_t{0});
  if (args.contains("metadata") && args["metadata"].is_array()) s.metadata = args["metadata"];
  if (args.contains("volumes") && args["volumes"].is_array()) s.volumes = args["volumes"];
  s.created_at = s.updated_at = Clock::now();
  // A missing, zero or negative instanceNum gives a service with no containers.
  for (int64_t i = 0; i < args.value("instanceNum", int64_t{0}); ++i) {
    s.container_ips.push_back(model.NextIp());
  }
  return s;
}

// Moves state and status together, so a service can't be STOPPED and RUNNING at once. The
// addresses stay, so a stopped service still reports its instance count.
void SetRunning(FakeService& s, bool running) {
  s.state = running ? "DEPLOYED" : "STOPPED";
  s.status = running ? "RUNNING" : "NOT-RUNNING";
  s.updated_at = Clock::now();
}

Reply ListStacks(Model& model, const Request&) {
  Json out = Json::array();
  for (const FakeStack& stack : model.Stacks()) out.push_back(StackInfo(stack));
  return JsonReply(out);
}

Reply CreateStack(Model& model, const Request& request) {
  Json args = StackBody(request);
  if (!args.is_object()) return Reply::Error(400, "bad request body");
  std::string name = args.value("name", "");
  // The duplicate check comes before the services are built, so a refused stack draws no
  // addresses.
  if (model.FindStack(name)) return Reply::Error(409, "E20003: stack " + name + " exists");
  FakeStack stack{name, {}};
  if (args.contains("metadata") && args["metadata"].is_array()) {
    stack.metadata = args["metadata"].get<std::vector<std::string>>();
  }
  if (args.contains("services") && args["services"].is_array()) {
    for (const Json& s : args["services"]) stack.services.push_back(NewService(model, s));
  }
  // The stack is stored once it is complete; if a wrongly typed field throws earlier, the model
  // has gained no half-built stack.
  model.PutStack(std::move(stack));
  return StackOk();
}

Reply GetStack(Model& model, const Request& request) {
  return WithStack(model, request, [](Stacks&, FakeStack& s) { return JsonReply(StackInfo(s)); });
}

// Replaces the metadata list as a whole. A body without a metadata array changes nothing and still
// answers 200.
Reply UpdateStack(Model& model, const Request& request) {
  Json args = StackBody(request);
  return WithStack(model, request, [&](Stacks&, FakeStack& s) {
    if (args.is_object() && args.contains("metadata") && args["metadata"].is_array()) {
      s.metadata = args["metadata"].get<std::vector<std::string>>();
    }
    return StackOk();
  });
}

Reply DeleteStack(Model& model, const Request& request) {
  return WithStack(model, request, [&](Stacks& stacks, FakeStack& s) {
    // The name is copied because erasing moves elements and destroys this stack, so s.name can't
    // be relied on during the comparison.
    std::string name = s.name;
    std::erase_if(stacks, [&](const FakeStack& each) { return each.name == name; });
    return StackOk();
  });
}

Reply GetStackExport(Model& model, const Request& request) {
  return WithStack(model, request, [](Stacks&, FakeStack& s) {
    Json services = Json::array();
    for (const FakeService& service : s.services) services.push_back(ServiceExport(service));
    return JsonReply(Json{{"metadata", s.metadata}, {"name", s.name}, {"services", services}});
  });
}

// Sets the stack's status and then that of its services, so both levels agree. The deployed flag
// is left as it was.
template <bool kRun>
Reply FlipStack(Model& model, const Request& request) {
  return WithStack(model, request, [](Stacks&, FakeStack& s) {
    s.status = kRun ? "RUNNING" : "NOT-RUNNING";
    for (FakeService& service : s.services) SetRunning(service, kRun);
    return StackOk();
  });
}

Reply ListServices(Model& model, const Request& request) {
  return WithStack(model, request, [](Stacks&, FakeStack& s) {
    Json out = Json::array();
    for (const FakeService& service : s.services) {
      // Passes the stored status, so listing services uses up no entry of a status script.
      out.push_back(ServiceInfo(s, service, service.status));
    }
    return JsonReply(out);
  });
}

Reply CreateService(Model& model, const Request& request) {
  Json args = StackBody(request);
  if (!args.is_object()) return Reply::Error(400, "bad request body");
  // Built before the stack is looked up, so a call that ends in 404 or 409 has still drawn its
  // addresses from the model. A bad body is likewise refused here before the stack is known to
  // exist.
  FakeService service = NewService(model, args);
  return WithStack(model, request, [&](Stacks&, FakeStack& s) {
    if (Find(s, service.name)) return Reply::Error(409, "E20004: service exists");
    s.services.push_back(std::move(service));
    return StackOk();
  });
}

Reply GetServiceInspect(Model& model, const Request& request) {
  return WithService(model, request, [](FakeStack& stack, FakeService& s) {
    std::string status = s.status;
    // Each inspect takes the next scripted status until the script is empty, then the stored one
    // shows again. With a script of A, B and a stored RUNNING, the answers are A, B, RUNNING,
    // RUNNING. This lets a polling client see a service change over time.
    if (!s.status_script.empty()) {
      status = s.status_script.front();
      s.status_script.erase(s.status_script.begin());
    }
    return JsonReply(ServiceInfo(stack, s, status));
  });
}

Reply GetServiceExport(Model& model, const Request& request) {
  return WithService(model, request,
                     [](FakeStack&, FakeService& s) { return JsonReply(ServiceExport(s)); });
}

Reply UpdateService(Model& model, const Request& request) {
  Json args = StackBody(request);
  return WithService(model, request, [&](FakeStack&, FakeService& s) {
    // Checked inside the action, so an unknown stack or service gives 404 even when the body is
    // bad too.
    if (!args.is_object()) return Reply::Error(400, "bad request body");
    if (args.contains("spec") && args["spec"].is_object()) {
      // Merges key by key: updating {image: a, workDir: /x} with {image: b} keeps workDir. The
      // image and unitType fields are then refreshed from the merged spec, since SpecExport and
      // the model hold them separately.
      for (const auto& [key, value] : args["spec"].items()) s.spec[key] = value;
      s.image = s.spec.value("image", s.image);
      s.unit_type = s.spec.value("unitType", s.unit_type);
    }
    if (args.contains("metadata") && args["metadata"].is_array()) s.metadata = args["metadata"];
    // A missing, zero or negative value keeps the current parallelism.
    if (args.value("updateParallelism", int64_t{0}) > 0) {
      s.update_parallelism = args["updateParallelism"];
    }
    // Counts accepted calls, so even an empty object raises the revision.
    ++s.revision;
    s.updated_at = Clock::now();
    return StackOk();
  });
}

Reply DeleteService(Model& model, const Request& request) {
  return WithService(model, request, [](FakeStack& stack, FakeService& s) {
    // Copied for the same reason as in DeleteStack: the erase destroys the service that s refers
    // to.
    std::string name = s.name;
    std::erase_if(stack.services, [&](const FakeService& each) { return each.name == name; });
    return StackOk();
  });
}

// Leaves a new update time as its one trace; state, status and revision stay the same.
Reply DeployService(Model& model, const Request& request) {
  return WithService(model, request, [](FakeStack&, FakeService& s) {
    s.updated_at = Clock::now();
    return StackOk();
  });
}

Reply ScaleService(Model& model, const Request& request) {
  Json args = StackBody(request);
  return WithService(model, request, [&](FakeStack&, FakeService& s) {
    // A missing count is refused, because reading it as 0 would remove every container.
    if (!args.is_object() || !args.contains("instanceNum")) {
      return Reply::Error(400, "bad request body");
    }
    Resize(model, s, args["instanceNum"].get<int64_t>());
    s.updated_at = Clock::now();
    return StackOk();
  });
}

// Acts on one service and leaves the stack's own status alone, unlike FlipStack.
template <bool kRun>
Reply FlipService(Model& model, const Request& request) {
  return WithService(model, request, [](FakeStack&, FakeService& s) {
    SetRunning(s, kRun);
    return StackOk();
  });
}

// Runs `act` on the named volume's record, or answers its 404.
template <class F>
Reply WithVolume(Model& model, const Request& request, F act) {
  // Finds the first volume with this name and hands over its index, not a reference, because
  // DeleteVolume needs a position to erase.
  const std::string& name = request.params.at("volume");
  return WithService(model, request, [&](FakeStack&, FakeService& s) {
    for (size_t i = 0; i < s.volumes.size(); ++i) {
      if (s.volumes[i].value("name", "") == name) return act(s, i);
    }
    return Reply::Error(404, "E20005: volume " + name + " not found");
  });
}

Reply ExtendVolume(Model& model, const Request& request) {
  Json args = StackBody(request);
  return WithVolume(model, request, [&](FakeService& s, size_t i) {
    // An object without unitType stores an empty string, while a body that isn't an object leaves
    // the volume unchanged.
    if (args.is_object()) s.volumes[i]["unitType"] = args.value("unitType", "");
    return StackOk();
  });
}

Reply DeleteVolume(Model& model, const Request& request) {
  return WithVolume(model, request, [](FakeService& s, size_t i) {
    // Later volumes move down one place, so the index must not be used after this.
    s.volumes.erase(i);
    return StackOk();
  });
}

Reply SetNatIp(Model& model, const Request& request) {
  Json args = StackBody(request);
  return WithService(model, request, [&](FakeStack&, FakeService& s) {
    // An object without natip clears the stored address.
    if (args.is_object()) s.nat_ip = args.value("natip", "");
    return StackOk();
  });
}

Reply GetNatIp(Model& model, const Request& request) {
  return WithService(model, request,
                     [](FakeStack&, FakeService& s) { return JsonReply(Json(s.nat_ip)); });
}

// The placeholder names must match the keys that WithStack, WithService and WithVolume pass to
// at(); renaming one here alone would make those lookups throw.
const PlatformRoute kStackRoutes[] = {
    {"GET", "/v3/stacks", ListStacks},
    {"POST", "/v3/stacks", CreateStack},
    {"GET", "/v3/stacks/{stack}", GetStack},
    {"POST", "/v3/stacks/{stack}", UpdateStack},
    {"DELETE", "/v3/stacks/{stack}", DeleteStack},
    {"GET", "/v3/stacks/{stack}/export", GetStackExport},
    {"POST", "/v3/stacks/{stack}/start", FlipStack<true>},
    {"POST", "/v3/stacks/{stack}/stop", FlipStack<false>},
    {"GET", "/v3/stacks/{stack}/services", ListServices},
    {"POST", "/v3/stacks/{stack}/services", CreateService},
    {"GET", "/v3/stacks/{stack}/services/{service}/inspect", GetServiceInspect},
    {"GET", "/v3/stacks/{stack}/services/{service}/export", GetServiceExport},
    {"POST", "/v3/stacks/{stack}/services/{service}", UpdateService},
    {"DELETE", "/v3/stacks/{stack}/services/{service}", DeleteService},
    {"POST", "/v3/stacks/{stack}/services/{service}/deploy", DeployService},
    {"POST", "/v3/stacks/{stack}/services/{service}/scale", ScaleService},
    {"POST", "/v3/stacks/{stack}/services/{service}/start", FlipService<true>},
    {"POST", "/v3/stacks/{stack}/services/{service}/stop", FlipService<false>},
    {"POST", "/v3/stacks/{stack}/services/{service}/volumes/{volume}/extend", ExtendVolume},
    {"DELETE", "/v3/stacks/{stack}/services/{service}/volumes/{volume}", DeleteVolume},
    {"POST", "/v3/stacks/{stack}/services/{service}/natip", SetNatIp},
    {"GET", "/v3/stacks/{stack}/services/{service}/natip", GetNatIp},
};

}  // namespace

// The span refers to a constant array with static lifetime, so callers may keep it without copying
// the routes.
std::span<const PlatformRoute> StackRoutes() { return kStackRoutes; }

}  // namespace vurn::fake
