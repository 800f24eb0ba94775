// The stack file's reader under a fuzzer. Beyond "no crash": what reads is
// written, and that text reads again and writes the very same text.
#include <stdint.h>

#include <string>
#include <string_view>

#include "cli/vurn/shared/stackfile/stackfile.h"
#include "fuzz/fuzz_kit.h"
#include "fuzz/yaml_size.h"

using namespace vurn;
using namespace vurn::stackfile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (fuzz::ExpandsBeyond(input, 20000)) return 0;
  auto stack = ReadStackExport(input);
  if (!stack) {
    if (ErrText(stack.error()).rfind("yaml: ", 0) != 0) {
      fuzz::Finding("stackfile", "an error of another form: " + ErrText(stack.error()), input);
    }
    return 0;
  }
  auto text = WriteStackExport(*stack);
  if (!text) fuzz::Finding("stackfile", "not written: " + ErrText(text.error()), input);
  auto back = ReadStackExport(*text);
  if (!back) fuzz::Finding("stackfile", "its own text refused: " + ErrText(back.error()), *text);
  auto again = WriteStackExport(*back);
  if (!again || *again != *text)
    fuzz::Finding("stackfile", "written otherwise the second time", *text);
  return 0;
}
