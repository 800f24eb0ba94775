// The store file's reader under a fuzzer, and the unsealing of its secrets.
// Beyond "no crash": what reads is written, and that text reads again and
// writes the same text (a text that is no UTF-8 is written with replacement
// characters, so the input itself need not come back); a sealed
// text that opens holds 16 bytes of vector and one byte per two digits, and
// sealing what it held opens to the same bytes.
#include <stdint.h>

#include <string>
#include <string_view>

#include "cli/vurn/config/config.h"
#include "cli/vurn/config/seal.h"
#include "fuzz/fuzz_kit.h"

namespace {

using namespace vurn;

void CheckSealed(std::string_view sealed, std::string_view input) {
  static const std::string key(32, 'k');
  auto plain = DecryptSecretKey(key, sealed);
  if (!plain) return;
  if (sealed.size() != 32 + 2 * plain->size()) fuzz::Finding("store", "a sealed length", input);
  auto again = EncryptSecretKey(key, *plain);
  if (!again) fuzz::Finding("store", "not sealed: " + ErrText(again.error()), input);
  auto back = DecryptSecretKey(key, *again);
  if (!back || *back != *plain) fuzz::Finding("store", "sealed and opened otherwise", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckSealed(input, input);
  auto config = DecodeConfig(input);
  if (!config) return 0;
  for (const auto& [name, root] : config->RootApps) CheckSealed(root.Sk, input);
  auto text = EncodeConfig(*config);
  if (!text) fuzz::Finding("store", "not written: " + ErrText(text.error()), input);
  auto back = DecodeConfig(*text);
  if (!back) fuzz::Finding("store", "its own text refused: " + ErrText(back.error()), *text);
  auto again = EncodeConfig(*back);
  if (!again || *again != *text) fuzz::Finding("store", "written otherwise the second time", input);
  return 0;
}
