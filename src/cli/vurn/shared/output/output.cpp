#include "cli/vurn/shared/output/output.h"

#include <string>

#include "cli/utils/output/output.h"

namespace vurn {

Err WriteOut(Vurn& v, std::string_view text) { return output::Write(*v.Out, text); }

Result<std::string> Confirm(Vurn& v, std::string_view prompt) {
  if (Err e = WriteOut(v, prompt)) return Fail(std::move(e));
  if (!v.Term) return std::string();
  auto word = v.Term->ReadWord();
  return word ? *word : std::string();
}

}  // namespace vurn
