// The option file's YAML reader under a fuzzer. Beyond "no crash": the
// mapping reader agrees with the document reader, no document reads to more
// values than the alias limit allows, and lookups by the names of a few
// flags, plain and dotted, give a value or a type mismatch, nothing else.
#include <stdint.h>

#include <string>
#include <string_view>

#include "cli/utils/altsrc/source.h"
#include "cli/utils/altsrc/yaml.h"
#include "cli/utils/altsrc/yaml_load.h"
#include "fuzz/fuzz_kit.h"
#include "fuzz/yaml_size.h"

namespace {

using namespace vurn;
using altsrc::Value;

size_t Count(const Value& v) {
  size_t n = 1;
  for (const Value& e : v.seq) n += Count(e);
  for (const auto& [k, e] : v.map) n += 1 + Count(e);
  return n;
}

void CheckLookup(std::string_view input, const Result<std::string>& got) {
  if (!got && ErrText(got.error()).rfind("Mismatched type for flag '", 0) != 0) {
    fuzz::Finding("optionfile", "lookup failed: " + ErrText(got.error()), input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (fuzz::ExpandsBeyond(input, 20000)) return 0;
  auto doc = altsrc::ReadYamlDocument(input);
  auto map = altsrc::ReadYamlMapping(input);
  if (!doc) {
    if (map) fuzz::Finding("optionfile", "a mapping of no document", input);
    if (ErrText(doc.error()) != ErrText(map.error())) {
      fuzz::Finding("optionfile", "the readers fail otherwise", input);
    }
    return 0;
  }
  if (Count(*doc) > altsrc::kMaxYamlValues) fuzz::Finding("optionfile", "over the limit", input);
  const bool mapping = doc->kind == Value::Kind::kMapping || doc->kind == Value::Kind::kNull;
  if (mapping != map.has_value()) fuzz::Finding("optionfile", "the readers disagree", input);
  if (!map) return 0;
  if (map->size() != doc->map.size()) fuzz::Finding("optionfile", "another mapping", input);
  const altsrc::MapInputSource source(std::move(*map));
  for (const char* name : {"i, image", "a", "env.name", "a.b.c", "x, log-level"}) {
    CheckLookup(input, source.String(name));
    auto b = source.Bool(name);
    CheckLookup(input, b ? Result<std::string>("") : Fail(b.error()));
    auto i = source.Int(name);
    CheckLookup(input, i ? Result<std::string>("") : Fail(i.error()));
  }
  return 0;
}
