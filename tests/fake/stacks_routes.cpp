// The stacks and services group of the fake platform.
#include "fake/platform_routes.h"

namespace vurn::fake {

namespace {

using Json = nlohmann::ordered_json;

Reply NoStack(const std::string& name) {
  return Reply::Error(404, "E20001: stack " + name + " not found");
}

Json SpecExport() {
  return Json{{"autoRestart", "on_failure"},
              {"command", nullptr},
              {"entryPoint", nullptr},
              {"envs", nullptr},
              {"hosts", nullptr},
              {"image", ""},
              {"logCollectors", nullptr},
              {"confs", nullptr},
              {"stopGraceSec", 0},
              {"workDir", ""},
              {"unitType", "1U1G"}};
}

Json ServiceInfo(const FakeStack& stack, const FakeService& service) {
  return Json{{"containerIps", service.container_ips},
              {"instanceNum", service.container_ips.size()},
              {"updateParallelism", 1},
              {"metadata", Json::array()},
              {"name", service.name},
              {"revision", 1},
              {"spec", SpecExport()},
              {"stack", stack.name},
              {"state", "DEPLOYED"},
              {"stateful", false},
              {"status", "RUNNING"},
              {"updateSpec", SpecExport()},
              {"volumes", Json::array()},
              {"updateProgress", 0},
              {"updatingProgress", 0},
              {"createdAt", kFakeTime},
              {"updatedAt", kFakeTime},
              {"apPorts", Json::array()}};
}

Reply ListStacks(Model& model, const Request&) {
  Json out = Json::array();
  for (const FakeStack& stack : model.Stacks()) {
    Json names = Json::array();
    for (const FakeService& service : stack.services) names.push_back(service.name);
    out.push_back(Json{{"isDeployed", true},
                       {"metadata", Json::array()},
                       {"name", stack.name},
                       {"services", std::move(names)},
                       {"status", "RUNNING"}});
  }
  return JsonReply(out);
}

Reply GetServiceInspect(Model& model, const Request& request) {
  const std::string& stack_name = request.params.at("stack");
  const std::string& service_name = request.params.at("service");
  auto stack = model.FindStack(stack_name);
  if (!stack) return NoStack(stack_name);
  for (const FakeService& service : stack->services) {
    if (service.name == service_name) return JsonReply(ServiceInfo(*stack, service));
  }
  return Reply::Error(404, "E20002: service " + service_name + " not found");
}

const PlatformRoute kStackRoutes[] = {
    {"GET", "/v3/stacks", ListStacks},
    {"GET", "/v3/stacks/{stack}/services/{service}/inspect", GetServiceInspect},
};

}  // namespace

std::span<const PlatformRoute> StackRoutes() { return kStackRoutes; }

}  // namespace vurn::fake
