// The `logout` command: forgets the current account, or every account.
#pragma once

#include <memory>
#include <tuple>

#include "base/error.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/config/config.h"
#include "cli/vurn/frame/vurn.h"

namespace vurn {

struct LogoutArgs {
  bool All = false;
  static constexpr auto kFields = std::tuple{decode::Field{"All", &LogoutArgs::All, "all"}};
};

// Removes the current account's record and writes the store; the current
// name stays, dangling, so later commands fail as not logged in. With --all
// the store is reset (no accounts, version 4). Prints nothing; the store's
// error is returned unwrapped.
Err Logout(Vurn& v, std::shared_ptr<ConfigAPI> config, LogoutArgs args);

}  // namespace vurn
