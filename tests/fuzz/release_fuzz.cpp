// The release index and its address template under a fuzzer: the input is
// read as an index, and as a template on its own. Beyond "no crash": an
// expansion holds no more than the template's literal text and one field's
// value per action, and a template without an action expands to itself.
#include <stdint.h>

#include <string>
#include <string_view>

#include "cli/utils/release/release.h"
#include "fuzz/fuzz_kit.h"

namespace {

using namespace vurn;
using release::TemplateData;
using release::UrlTemplate;

void CheckTemplate(std::string_view text, std::string_view input) {
  auto t = UrlTemplate::Parse(text);
  if (!t) return;
  const TemplateData none{.os = "", .arch = "", .version = "", .track = ""};
  const TemplateData some{.os = "linux", .arch = "amd64", .version = "1.2.3", .track = "stable"};
  const std::string bare = t->Expand(none);
  if (bare.size() > text.size()) fuzz::Finding("release", "literal text grew", input);
  if (text.find("{{") == std::string_view::npos && bare != text) {
    fuzz::Finding("release", "a plain text expanded otherwise", input);
  }
  // "{{.os}}" is the shortest action: at most one per 7 bytes.
  const size_t longest = 6;
  if (t->Expand(some).size() > bare.size() + text.size() / 7 * longest) {
    fuzz::Finding("release", "an expansion beyond its actions", input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckTemplate(input, input);
  auto index = release::DecodeIndex(input);
  if (index) CheckTemplate(index->UrlTemplate, input);
  return 0;
}
