// YAML documents read into plain values, with the YAML 1.1 resolution of
// plain (unquoted) scalars:
//  - y, yes, true, on / n, no, false, off, each all lower case, capitalised
//    or all capitals: booleans;
//  - integers: decimal, "0" octal, "0x" hexadecimal, "0b" binary, with a sign
//    and "_" separators; those beyond 64 bits are floating-point numbers;
//  - floating-point numbers: digits with a "." and an optional exponent with
//    a sign, ".inf" with a sign, ".nan";
//  - ~, null and an empty value: null;
//  - anything else, every quoted scalar and every explicitly tagged one: text
//    (so dates and "1:30" stay text).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vurn::altsrc {

struct Value {
  enum class Kind { kNull, kBool, kInt, kFloat, kString, kSequence, kMapping };
  Kind kind = Kind::kNull;
  bool b = false;
  int64_t i = 0;
  double f = 0;
  std::string s;
  std::vector<Value> seq;
  // Only keys that are texts; a later duplicate key replaces an earlier one.
  std::map<std::string, Value> map;
};

// The kind's name in type-mismatch messages: "bool", "int", "float64",
// "string"; empty for null, a sequence and a mapping.
std::string KindName(const Value& v);

// What a plain scalar of `text` resolves to by the rules above (a text when
// none matches); the stack file reads and quotes its scalars with it.
Value ResolvePlainScalar(const std::string& text);

// The first document of `text`; an empty document is null. Fails with the
// reader's message ("yaml: line L, column C: ...") for text that is not YAML,
// with "yaml: document expands to more than 1000000 values (aliases)" for
// one whose aliases, each counted in full, give more values than that, and
// with "yaml: document nests deeper than 2000 levels (aliases)" for one
// whose aliases nest its values deeper (a collection inside itself).
Result<Value> ReadYamlDocument(std::string_view text);

// The first document, which must be a mapping; an empty or null document
// gives an empty mapping. Fails as ReadYamlDocument, or when the top level is
// something else ("yaml: line L: the top level is a sequence, not a mapping").
Result<std::map<std::string, Value>> ReadYamlMapping(std::string_view text);

}  // namespace vurn::altsrc
