/*
 * Reads a whole directory into memory, classifies each entry and sorts the result, since readdir
 * promises no order.
 */
#include "cli/utils/suggestions/dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vurn {

Result<std::vector<DirEntry>> ReadDir(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return Fail(MakeError("open " + dir + ": " + std::strerror(errno)));
  std::vector<DirEntry> out;
  while (true) {
    // readdir returns null both at the end and on failure; only errno tells them apart. Resetting
    // it each turn also discards what a failed fstatat left.
    errno = 0;
    dirent* e = readdir(d);
    if (!e) break;
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry{name, false};
    if (e->d_type != DT_UNKNOWN) {
      entry.is_dir = e->d_type == DT_DIR;
    } else {
      struct stat st;
      if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      entry.is_dir = S_ISDIR(st.st_mode);
    }
    out.push_back(std::move(entry));
  }
  // Saved first, as closedir may change errno.
  int read_errno = errno;
  closedir(d);
  if (read_errno != 0) return Fail(MakeError("read " + dir + ": " + std::strerror(read_errno)));
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

}  // namespace vurn
