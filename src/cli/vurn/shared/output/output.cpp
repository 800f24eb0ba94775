/*
 * Writes a command's text and asks its questions. Prompts go through AskOut before any input is
 * read, so a prompt that fails to go out consumes no answer.
 */
#include "cli/vurn/shared/output/output.h"

#include <string>

#include "cli/utils/output/output.h"
#include "cli/vurn/shared/output/confirm.h"

namespace vurn {

Err WriteOut(Vurn& v, std::string_view text) { return output::Write(*v.Out, text); }

Err AskOut(Vurn& v, std::string_view text) { return output::WritePrompt(*v.Out, text); }

Result<std::string> Confirm(Vurn& v, std::string_view prompt) {
  if (Err e = AskOut(v, prompt)) return Fail(std::move(e));
  // Without a reader the answer is the empty word, just as when a read fails.
  if (!v.Term) return std::string();
  auto word = v.Term->ReadWord();
  return word ? *word : std::string();
}

Result<Answer> AskYesNo(Vurn& v, std::string_view question) {
  for (;;) {
    if (Err e = AskOut(v, question)) return Fail(std::move(e));
    if (!v.Term) return Answer::kEndOfInput;
    auto word = v.Term->ReadWord();
    if (!word) return Answer::kEndOfInput;  // a read error ends the input as well
    // A bare Enter counts as yes, so ended input needs its own result to be told apart from it.
    if (word->empty() || *word == "Y" || *word == "y") return Answer::kYes;
    if (*word == "N" || *word == "n") return Answer::kNo;
  }
}

Result<bool> ConfirmByRetyping(Vurn& v, std::string_view prompt, std::string_view expected) {
  auto word = Confirm(v, prompt);
  if (!word) return Fail(word.error());
  return *word == expected;
}

}  // namespace vurn
