// The release index and its address template under a fuzzer: the input is
// read as an index, and as a template on its own. Beyond "no crash": an
// expansion holds no more than the template's literal text and one field's
// value per action, and a template without an action expands to itself.
// The expansion, an address, is also read as a URL and masked as shown: a
// masked address masks to itself, a URL masked still reads as a URL to the
// same place, and a masked query keeps its pairs.
#include <stdint.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "cli/utils/release/release.h"
#include "fuzz/fuzz_kit.h"
#include "http/redact.h"
#include "http/url.h"

namespace {

using namespace vurn;
using release::TemplateData;
using release::UrlTemplate;

size_t Pairs(std::string_view query) {
  return static_cast<size_t>(
      std::count_if(query.begin(), query.end(), [](char c) { return c == '&' || c == ';'; }));
}

void CheckAddress(std::string_view text, std::string_view input) {
  const std::string shown = http::RedactedAddress(text);
  if (http::RedactedAddress(shown) != shown) {
    fuzz::Finding("release", "masked twice otherwise", input);
  }
  const std::string unparsed = http::RedactedUnparsedUrl(text);
  if (http::RedactedUnparsedUrl(unparsed) != unparsed) {
    fuzz::Finding("release", "masked twice otherwise as no URL", input);
  }
  auto url = http::ParseUrl(text);
  if (!url) return;
  (void)http::CheckDialHost(url->Hostname());
  if (Pairs(http::MaskQuery(url->raw_query)) != Pairs(url->raw_query)) {
    fuzz::Finding("release", "a masked query with other pairs", input);
  }
  auto again = http::ParseUrl(http::RedactedUrl(*url));
  if (!again || again->host != url->host || again->port != url->port ||
      again->raw_path != url->raw_path || again->userinfo.empty() != url->userinfo.empty()) {
    fuzz::Finding("release", "a masked URL that reads otherwise", input);
  }
}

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
  const std::string expanded = t->Expand(some);
  if (expanded.size() > bare.size() + text.size() / 7 * longest) {
    fuzz::Finding("release", "an expansion beyond its actions", input);
  }
  CheckAddress(expanded, input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckTemplate(input, input);
  auto index = release::DecodeIndex(input);
  if (index) CheckTemplate(index->UrlTemplate, input);
  return 0;
}
