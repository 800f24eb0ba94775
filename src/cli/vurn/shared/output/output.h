// A command's standard output and its confirmations, on output::Write: the
// text goes out in one write and is flushed at once, so that a full disk or a
// closed pipe is seen by the command that wrote, not lost at the process's end.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/vurn/frame/vurn.h"

namespace vurn {

// Writes `text` to *v.Out and flushes it. A reader that closed the pipe
// chose to stop: the process ends at once, quietly, with status 0. Any other
// failure gives "write standard output: <the system's text>", for the caller
// to wrap in its own context. Call from the command's thread only.
Err WriteOut(Vurn& v, std::string_view text);

// WriteOut for a prompt, a choice or a confirmation: a reader that closed
// the pipe is an error here ("write standard output: Broken pipe"), since
// the command would go on without the answer it asks for.
Err AskOut(Vurn& v, std::string_view text);

// Asks `prompt` on standard output and reads one word with the process's one
// reader of standard input (Vurn::Term): the word and the one character after
// it are consumed. A prompt that cannot be written is AskOut's error and
// nothing is read; a failed read (the end of input included) is the empty
// answer.
Result<std::string> Confirm(Vurn& v, std::string_view prompt);

// Answers to a yes/no question: "Y", "y" or an empty line are yes, "N" or
// "n" no; the end of input before a recognised answer (or a read error) is
// kEndOfInput, which the callers count as no.
enum class Answer { kYes, kNo, kEndOfInput };

// Writes `question` as it is (no newline, nothing formatted), reads one word
// with the process's one reader of standard input, and asks again after any
// other word. A question that cannot be written is AskOut's error.
Result<Answer> AskYesNo(Vurn& v, std::string_view question);

}  // namespace vurn
