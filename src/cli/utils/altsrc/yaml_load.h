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
// in full and a scalar one more value for every kYamlBytesPerValue bytes:
// a few hundred bytes of nested aliases could otherwise expand to billions,
// and every value built costs some 500 bytes. About a tenth above what a
// stack file of 100,000 services counts (400,003).
inline constexpr size_t kMaxYamlValues = 440000;
inline constexpr size_t kYamlBytesPerValue = 512;
// The limit on the bytes of a text's scalars, each alias counted in full:
// the reader's scanner and nodes take some 6 bytes a scalar byte, and the
// value count alone lets a text of 64 MiB through, whose few long scalars
// would then cost hundreds of MiB. A stack file of 100,000 services holds
// some 5 MB.
inline constexpr size_t kMaxYamlScalarBytes = size_t{16} << 20;
// The limit on how deep a text's values nest once its aliases are expanded:
// an alias of a collection inside itself nests without end, and the readers
// of loaded nodes recurse once per level.
inline constexpr size_t kMaxYamlDepth = 2000;
// The longest tag a node may have, its prefix written out: the reader
// copies it into every node that has it, and no file of ours needs one.
inline constexpr size_t kMaxYamlTagBytes = 256;

// What ScanYaml reads: the first document, or every one (the limits then
// count them all together); with `beyond_first`, a later document that
// holds more than a null is refused with that text.
struct YamlScan {
  bool all_documents = false;
  std::string_view beyond_first;
};

// Reads the documents of `text` as `scan` says without building them, and
// counts their values. Fails with "yaml: document expands to more than
// 440000 values" past the limit on values, "yaml: document's scalars expand
// to more than 16777216 bytes" past the one on scalar bytes, "yaml: document
// nests deeper than 2000 levels" past the one on depth (a collection holding
// an alias of itself among them), each with " (aliases)" when an alias was expanded
// on the way; with "yaml: line L, column C: <beyond_first>"; and with "yaml:
// the text reads as documents without end" for a broken text on which the
// reader stops advancing. Each fails as soon as it is found. What the reader
// throws for text that is not YAML is let through.
Err ScanYaml(std::string_view text, const YamlScan& scan);

// The first document of `text` (a null node for an empty one), built once
// ScanYaml with `scan` found it within the limits; later documents are not
// built. Fails as ScanYaml, and with the reader's message ("yaml: line L,
// column C: ...") for text that is not YAML, "document nests too deep" for
// one past the reader's own bound on nesting (some 500 levels of brackets).
Result<YAML::Node> LoadYaml(std::string_view text, const YamlScan& scan = {});

// The error of what the reader threw, in the texts above.
Err YamlError(const YAML::Exception& e);

// Runs `walk`, which reads loaded nodes, with what it throws turned into
// the texts above.
Err CatchYaml(const std::function<Err()>& walk);

}  // namespace vurn::altsrc
