// The WebDAV listing's reader under a fuzzer, the body read in pieces.
// Beyond "no crash": the entries and their texts are bounded by the input
// (each entry needs an element of its own, each text bytes of its own), and
// an accepted document names its root as a multistatus.
#include <stdint.h>

#include <string>
#include <string_view>

#include "fuzz/fuzz_kit.h"
#include "vurnsdk/container_file_records.h"

using namespace vurn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzz::PiecesBody body(input);
  auto stat = vurnsdk::ReadResourceStat(body);
  if (!stat) {
    if (ErrText(stat.error()).rfind("xml: ", 0) != 0) {
      fuzz::Finding("webdav", "an error of another form: " + ErrText(stat.error()), input);
    }
    return 0;
  }
  if (input.find("multistatus") == std::string_view::npos) {
    fuzz::Finding("webdav", "a document of another root accepted", input);
  }
  // "<response/>" is the shortest entry.
  if (stat->Resources.size() > size / 11)
    fuzz::Finding("webdav", "more entries than elements", input);
  size_t text = 0;
  for (const auto& r : stat->Resources) text += r.Path.size() + r.Name.size();
  if (text > size) fuzz::Finding("webdav", "more text than the input", input);
  return 0;
}
