#include "cli/utils/output/output.h"

#include <cerrno>
#include <cstdlib>

#include "cli/utils/errors/errors.h"

namespace vurn::output {

const Err ErrWriteOutput = errors::New("fail to write output");

Err Write(std::ostream& out, std::string_view text) {
  errno = 0;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  if (out) return nullptr;
  if (errno == EPIPE) std::_Exit(0);  // the reader has gone: nothing more to say
  return ErrWriteOutput;
}

}  // namespace vurn::output
