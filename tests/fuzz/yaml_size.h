// How far a YAML text expands, for the fuzz targets that skip texts near
// the reader's own limit: copying most of a million values per input would
// be most of a budget, for a bound the unit tests check.
#pragma once

#include <cstddef>
#include <string_view>

#include "cli/utils/altsrc/yaml_load.h"

namespace vurn::fuzz {

inline bool Within(const YAML::Node& n, size_t* left) {
  if (*left == 0) return false;
  --*left;
  if (n.IsSequence()) {
    for (const auto& e : n) {
      if (!Within(e, left)) return false;
    }
  } else if (n.IsMap()) {
    for (const auto& kv : n) {
      if (!Within(kv.first, left) || !Within(kv.second, left)) return false;
    }
  }
  return true;
}

// Whether the first document of `text` (the one the readers build),
// aliases expanded, holds more than `limit` values. Text that does not load
// counts as small: the readers fail on it.
inline bool ExpandsBeyond(std::string_view text, size_t limit) {
  auto doc = altsrc::LoadYaml(text, {.all_documents = true});
  return doc && !Within(*doc, &limit);
}

}  // namespace vurn::fuzz
