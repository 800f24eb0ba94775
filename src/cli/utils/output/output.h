// Writing a command's output: a failed write is an error, and a reader that
// has gone away ends the process quietly.
#pragma once

#include <ostream>
#include <string_view>

#include "base/error.h"

namespace vurn::output {

// Writes `text` to `out` in one write and flushes it. A closed pipe (EPIPE)
// ends the process with status 0 through the undo steps (proc/ending.h:
// the terminal's mode, the files being made, the programs held), after
// flushing standard error, writing nothing more: the reader chose to stop.
// Any other failure gives "write standard output: <the system's text>", for
// the caller to wrap in its own context. Not for streams shared with other
// threads mid-write.
Err Write(std::ostream& out, std::string_view text);

// Write for a prompt, a choice or a confirmation, whose answer the command
// waits for: a closed pipe is an error like any failed write ("write
// standard output: Broken pipe"), so that what was asked is never taken as
// done.
Err WritePrompt(std::ostream& out, std::string_view text);

// Write's end for a reader that closed the pipe: the undo steps, standard
// error flushed, status 0. For writes that do not pass Write (a copy into
// a descriptor of the program's own).
[[noreturn]] void EndForGoneReader();

}  // namespace vurn::output
