// The one-by-one state changes that `containers start | stop | restart`
// share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/vurn/frame/vurn.h"
#include "context/context.h"
#include "vurnsdk/velk_client.h"

namespace vurn {

// One member of the start, stop and restart family.
struct ContainerStateChange {
  const char* progress;  // "Starting {}...", filled with the argument as typed
  const char* wrap;      // "fail to start container"
  Err (vurnsdk::VelkClient::*call)(const context::Ctx&, const std::string&);
};

// For each reference in order: resolve it (parseContainer), print the
// progress text without a line end, make the call, then print " ok.\n" or
// " failed.\n". The first failure ends the run wrapped with `change.wrap`;
// a reference that does not resolve prints nothing. What was done stays.
Err ChangeContainerStates(Vurn& v, const std::shared_ptr<vurnsdk::VelkClient>& client,
                          const std::vector<std::string>& refs, const ContainerStateChange& change);

}  // namespace vurn
