// The fake platform's route rows, one table per group of operations, each in
// its <group>_routes.cpp. Internal to the fake.
//
// Templates use the route table's parameters (route_table.h): "{ip}" for one
// segment, "{path...}" for a path that may span several segments or be empty.
// The waits have no rows: they poll the stacks group's. The registry index
// and its token service are served here too (/api/..., /token).
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>

#include "fake/model.h"
#include "fake/server.h"

namespace vurn::fake {

struct PlatformRoute {
  const char* method;
  const char* path;
  Reply (*answer)(Model&, const Request&);
};

// Every instant the fake reports; the platform's times carry a fraction.
inline constexpr const char* kFakeTime = "2026-01-02T03:04:05.123456789Z";

// 200 with the JSON text of value; invalid UTF-8 replaced.
Reply JsonReply(const nlohmann::ordered_json& value);

// The file at the route's "{path...}" in the files model's tree `tree`
// (container_files_model.h): GET answers its bytes or 404; PUT stores the
// body and answers as ContainerFilesModel::Put.
Reply GetTreeFile(Model& model, const std::string& tree, const Request& request);
Reply PutTreeFile(Model& model, const std::string& tree, const Request& request);

// The stream of an exec as `script` says (containers_model.h), each chunk
// of the client's input handed to `keep`.
StreamHandler ScriptedExecStream(ExecScript script, std::function<void(std::string_view)> keep);

// The groups in the order of the client's sections.
std::span<const PlatformRoute> StackRoutes();
std::span<const PlatformRoute> ContainerRoutes();
std::span<const PlatformRoute> ContainerFileRoutes();
std::span<const PlatformRoute> LogRoutes();
std::span<const PlatformRoute> ApRoutes();
std::span<const PlatformRoute> JobRoutes();
std::span<const PlatformRoute> AlertRoutes();
// The account and app API and the account service (accounts_model.h).
std::span<const PlatformRoute> AccountRoutes();
// When the account side holds apps, the refusal (401) of a platform API
// request not signed with an app's enabled pair or a grant's key; nothing
// otherwise, so a fake without apps serves anyone.
std::optional<Reply> RefuseUnsignedApp(Model& m, const Request& r);
// The second generation, on the same host.
std::span<const PlatformRoute> V2ServiceRoutes();
std::span<const PlatformRoute> V2StreamRoutes();
std::span<const PlatformRoute> V2GateRoutes();
// The registry index and its token service.
std::span<const PlatformRoute> IndexRoutes();

}  // namespace vurn::fake
