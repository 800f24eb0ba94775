/*
 * Writes command output to the run's stream and reads one-word answers to prompts.
 */
#include "cli/vurn/output/output.h"

#include <errno.h>
#include <string.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "cli/utils/errors/errors.h"

namespace vurn {

Err WriteOut(Vurn& v, std::string_view text) {
  // Cleared first, so that a stale code is not taken for this write's failure.
  errno = 0;
  v.Out->write(text.data(), static_cast<std::streamsize>(text.size()));
  v.Out->flush();
  if (*v.Out) return nullptr;
  int code = errno;
  // The reader has gone away, which ends the program quietly with status 0.
  if (code == EPIPE) {
    std::cerr.flush();
    std::_Exit(0);
  }
  // Resets the failed state so later writes are attempted.
  v.Out->clear();
  std::string why = code != 0 ? strerror(code) : "input/output error";
  return errors::New("write standard output: " + why);
}

Result<std::string> Confirm(Vurn& v, std::string_view prompt) {
  if (Err e = WriteOut(v, prompt)) return Fail(std::move(e));
  if (!v.Term) return std::string();
  auto word = v.Term->ReadWord();
  // Only a failed prompt is an error; a failed read gives an empty answer.
  return word ? *word : std::string();
}

}  // namespace vurn
