// The containers group of the fake platform: /v3/containers/{ip}/..., the exec stream an upgrade.
#include "fake/platform_routes.h"

namespace vurn::fake {

namespace {

using Json = nlohmann::ordered_json;

Reply GetContainerInspect(Model& model, const Request& request) {
  const std::string& ip = request.params.at("ip");
  for (const FakeStack& stack : model.Stacks()) {
    for (const FakeService& service : stack.services) {
      for (const std::string& each : service.container_ips) {
        if (each != ip) continue;
        return JsonReply(
            Json{{"cpu", {{"coreUsage", 0.5}, {"totalUsage", 1.5}}},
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
                 {"finishedAt", "0001-01-01T00:00:00Z"}});
      }
    }
  }
  return Reply::Error(404, "E30001: container " + ip + " not found");
}

const PlatformRoute kContainerRoutes[] = {
    {"GET", "/v3/containers/{ip}/inspect", GetContainerInspect},
};

}  // namespace

std::span<const PlatformRoute> ContainerRoutes() { return kContainerRoutes; }

}  // namespace vurn::fake
