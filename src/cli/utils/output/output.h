// Writing a command's output: a failed write is an error, and a reader that
// has gone away ends the process quietly.
#pragma once

#include <ostream>
#include <string_view>

#include "base/error.h"

namespace vurn::output {

extern const Err ErrWriteOutput;  // "fail to write output"

// Writes `text` to `out` and flushes it. A closed pipe (EPIPE) ends the
// process at once with status 0, writing nothing more; any other failure is
// ErrWriteOutput. Not for streams shared with other threads mid-write.
Err Write(std::ostream& out, std::string_view text);

}  // namespace vurn::output
