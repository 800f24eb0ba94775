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

Json StackInfo(const FakeStack& stack) {
  Json names = Json::array();
  for (const FakeService& service : stack.services) names.push_back(service.name);
  return Json{{"isDeployed", true},
              {"metadata", Json::array()},
              {"name", stack.name},
              {"services", std::move(names)},
              {"status", "RUNNING"}};
}

Reply ListStacks(Model& model, const Request&) {
  Json out = Json::array();
  for (const FakeStack& stack : model.Stacks()) out.push_back(StackInfo(stack));
  return JsonReply(out);
}

Reply GetStack(Model& model, const Request& request) {
  const std::string& name = request.params.at("stack");
  auto stack = model.FindStack(name);
  if (!stack) return NoStack(name);
  return JsonReply(StackInfo(*stack));
}

Reply ListServices(Model& model, const Request& request) {
  const std::string& name = request.params.at("stack");
  auto stack = model.FindStack(name);
  if (!stack) return NoStack(name);
  Json out = Json::array();
  for (const FakeService& service : stack->services) out.push_back(ServiceInfo(*stack, service));
  return JsonReply(out);
}

// The service's record as `form` gives it, or the platform's 404.
Reply WithService(Model& model, const Request& request,
                  Json (*form)(const FakeStack&, const FakeService&)) {
  const std::string& stack_name = request.params.at("stack");
  const std::string& service_name = request.params.at("service");
  auto stack = model.FindStack(stack_name);
  if (!stack) return NoStack(stack_name);
  for (const FakeService& service : stack->services) {
    if (service.name == service_name) return JsonReply(form(*stack, service));
  }
  return Reply::Error(404, "E20002: service " + service_name + " not found");
}

Reply GetServiceInspect(Model& model, const Request& request) {
  return WithService(model, request, ServiceInfo);
}

Json ServiceExport(const FakeStack&, const FakeService& service) {
  return Json{{"instanceNum", service.container_ips.size()},
              {"updateParallelism", 1},
              {"metadata", Json::array()},
              {"name", service.name},
              {"spec", SpecExport()},
              {"stateful", false},
              {"volumes", Json::array()}};
}

Reply GetServiceExport(Model& model, const Request& request) {
  return WithService(model, request, ServiceExport);
}

const PlatformRoute kStackRoutes[] = {
    {"GET", "/v3/stacks", ListStacks},
    {"GET", "/v3/stacks/{stack}", GetStack},
    {"GET", "/v3/stacks/{stack}/services", ListServices},
    {"GET", "/v3/stacks/{stack}/services/{service}/inspect", GetServiceInspect},
    {"GET", "/v3/stacks/{stack}/services/{service}/export", GetServiceExport},
};

}  // namespace

std::span<const PlatformRoute> StackRoutes() { return kStackRoutes; }

}  // namespace vurn::fake
