// The one loader of YAML text for the readers that walk its nodes: what the
// reader throws becomes an error value, and aliases are bounded.
#pragma once

#include <yaml-cpp/yaml.h>

#include <functional>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vurn::altsrc {

// The limit on the values a text's documents expand to, each alias counted
// in full: a few hundred bytes of nested aliases could otherwise expand to
// billions.
inline constexpr size_t kMaxYamlValues = 1000000;
// The limit on how deep a text's values nest once its aliases are expanded:
// an alias of a collection inside itself nests without end, and the readers
// of loaded nodes recurse once per level.
inline constexpr size_t kMaxYamlDepth = 2000;

// The first document of `text` (a null node for an empty one); later
// documents are not read. Fails with the reader's message ("yaml: line L,
// column C: ...") for text that is not YAML, with "yaml: document expands
// to more than 1000000 values (aliases)" past the limit on values, and with
// "yaml: document nests deeper than 2000 levels (aliases)" past the one on
// depth (a collection holding an alias of itself among them).
Result<YAML::Node> LoadYaml(std::string_view text);

// Every document of `text`, in order (none for an empty text); fails as
// LoadYaml, the limit counting all documents together, and with "yaml: the
// text reads as documents without end" for a broken text on which the
// reader stops advancing.
Result<std::vector<YAML::Node>> LoadYamlDocuments(std::string_view text);

// Reads the documents of `text` without building them, for passes that only
// look for where the reader stops or what it throws (which is let through).
// The reader meets some broken texts without moving on and hands out the
// same empty document forever: false once it has handed out more documents
// than `text` has bytes.
bool ScanYamlDocuments(std::string_view text);

// The error of what the reader threw, in the texts above.
Err YamlError(const YAML::Exception& e);

// Runs `walk`, which reads loaded nodes, with what it throws turned into
// the texts above.
Err CatchYaml(const std::function<Err()>& walk);

}  // namespace vurn::altsrc
