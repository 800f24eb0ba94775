// Shell completion entry points used by the frame.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/vurn/vurn.h"

namespace vurn {

// Keeps `args` in v.cmdArgs and gives the list to parse and whether this run
// answers a completion request.
std::pair<std::vector<std::string>, bool> PrepareAutoCompleteArgs(Vurn& v,
                                                                  const std::vector<std::string>& args);

// The completion used when a command has no completer of its own, or its
// completer declined.
void DefaultCommandComplete(Vurn& v, cli::Context& ctx);

}  // namespace vurn
