#include "cli/utils/output/output.h"

#include <string.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>

#include "cli/utils/term/terminal.h"
#include "errors/errors.h"

namespace vurn::output {

Err Write(std::ostream& out, std::string_view text) {
  errno = 0;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (out) return nullptr;
  int code = errno;
  if (code == EPIPE) {
    term::RestoreHeldMode();  // a prompt's reader may have gone away with echo off
    std::cerr.flush();
    std::_Exit(0);
  }
  out.clear();
  std::string why = code != 0 ? strerror(code) : "input/output error";
  return errors::New("write standard output: " + why);
}

}  // namespace vurn::output
