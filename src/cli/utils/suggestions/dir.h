// Listing one directory, the only file-system contact of completion.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace vurn {

struct DirEntry {
  std::string name;
  // The entry itself is a directory; a symbolic link never counts as one,
  // whatever it points to.
  bool is_dir = false;
};

// The entries of `dir` in ascending byte order of their names, without "."
// and "..", and without following symbolic links. An entry whose type cannot
// be read is left out. Fails when the directory cannot be opened or read.
// Safe from several threads.
Result<std::vector<DirEntry>> ReadDir(const std::string& dir);

}  // namespace vurn
