#include "cli/utils/output/output.h"

#include <string.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "errors/errors.h"
#include "proc/ending.h"
#include "secrets/secrets.h"

namespace vurn::output {

namespace {

// The write's errno: 0 when it went out, -1 when the stream gave none.
int Put(std::ostream& out, std::string_view text) {
  errno = 0;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (out) return 0;
  out.clear();
  return errno != 0 ? errno : -1;
}

Err Failed(int code) {
  return errors::New("write standard output: " +
                     std::string(code > 0 ? strerror(code) : "input/output error"));
}

}  // namespace

void EndForGoneReader() {
  // The same end as an ending signal's: the terminal's mode back, the files
  // being made removed, the programs held killed; and what standard error
  // still holds written, as at a normal end.
  proc::RunUndoSteps();
  secrets::StandardError().Finish();
  std::_Exit(0);
}

Err WritePrompt(std::ostream& out, std::string_view text) {
  const int code = Put(out, text);
  return code == 0 ? nullptr : Failed(code);
}

Err Write(std::ostream& out, std::string_view text) {
  const int code = Put(out, text);
  if (code == 0) return nullptr;
  if (code == EPIPE) EndForGoneReader();
  return Failed(code);
}

}  // namespace vurn::output
