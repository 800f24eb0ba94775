/*
 * Expands the patterns one after another into one list without removing duplicates, so a file
 * matching two patterns appears twice.
 */
#include "cli/utils/suggestions/sources.h"

#include "cli/utils/suggestions/pattern.h"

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
