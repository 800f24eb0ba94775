// The `info` command: who is logged in, and the current app.
#pragma once

#include <memory>
#include <tuple>

#include "base/error.h"
#include "cli/vurn/config/config.h"
#include "cli/vurn/frame/client_builders.h"
#include "cli/vurn/frame/vurn.h"

namespace vurn {

struct InfoArgs {
  static constexpr std::tuple<> kFields{};
};

// One row of the account's number and name (from the account API), the
// current app and its region (from the store; either may be empty). The
// account call's error is wrapped as "fail to show current login
// credential, did you login?".
Err Info(Vurn& v, std::shared_ptr<ConfigAPI> config, std::shared_ptr<RootAppAPI> api,
         InfoArgs args);

}  // namespace vurn
