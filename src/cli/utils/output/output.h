// Writing a command's output: a failed write is an error, and a reader that
// has gone away ends the process quietly.
#pragma once

#include <ostream>
#include <string_view>

#include "base/error.h"

namespace vurn::output {

// Writes `text` to `out` in one write and flushes it. A closed pipe (EPIPE)
// ends the process at once with status 0, after flushing standard error,
// writing nothing more: the reader chose to stop. Any other failure gives
// "write standard output: <the system's text>", for the caller to wrap in
// its own context. Not for streams shared with other threads mid-write.
Err Write(std::ostream& out, std::string_view text);

}  // namespace vurn::output
