/*
 * Expands the stored patterns in order into one list of matches; one failing pattern empties the
 * whole answer.
 */
#include "cli/vurn/suggestions/sources.h"

#include "cli/vurn/suggestions/pattern.h"

namespace vurn {

std::vector<std::string> LocalFileSuggestions::Suggest() {
  std::vector<std::string> out;
  for (const auto& p : patterns_) {
    auto matches = Glob(p);
    if (!matches) return {};
    out.insert(out.end(), matches->begin(), matches->end());
  }
  return out;
}

}  // namespace vurn
