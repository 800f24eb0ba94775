/*
 * Turns each path macro into a static string built on the first call.
 */
#include "main/dirs.h"

namespace vurn::testdirs {

const std::string& Source() {
  static const std::string dir = VURN_SOURCE_DIR;
  return dir;
}

const std::string& Binary() {
  static const std::string dir = VURN_BINARY_DIR;
  return dir;
}

}  // namespace vurn::testdirs
