// The typed-name confirmation of the commands that delete by name.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/vurn/frame/vurn.h"

namespace vurn {

// Asks `prompt` and reads one word as Confirm does; true only when the word
// is exactly `expected`. A prompt that cannot be written is WriteOut's error
// and nothing is read; the end of input or a failed read is the empty word.
// Each command keeps its own texts: it wraps the error, and turns false into
// its "confirmation not match". Call from the command's thread only.
Result<bool> ConfirmByRetyping(Vurn& v, std::string_view prompt, std::string_view expected);

}  // namespace vurn
