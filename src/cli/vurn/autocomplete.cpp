#include "cli/vurn/autocomplete.h"

namespace vurn {

// Completion requests are not recognised yet: every run is an ordinary one.
std::pair<std::vector<std::string>, bool> PrepareAutoCompleteArgs(
    Vurn& v, const std::vector<std::string>& args) {
  v.cmdArgs = args;
  return {args, false};
}

void DefaultCommandComplete(Vurn&, cli::Context&) {}

}  // namespace vurn
