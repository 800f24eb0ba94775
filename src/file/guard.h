// Files still being made, removed when an ending signal ends the process
// before they are done, so an interrupted download leaves nothing behind;
// the process's one owner of those signals (proc/ending.h) runs the removal,
// and a signal the process ignores stays ignored. NewFile (new_file.h) holds
// one for each file it makes. Any thread may hold guards; at most kSlots
// files are held at once (more are left to the next sweep).
#pragma once

#include <string>

namespace vurn::file {

inline constexpr int kSlots = 8;

// Holds `path` (absolute, or relative to the working directory at the time
// of the signal) for removal until Release or destruction: a file, or a
// folder if it is empty by then.
class Guard {
 public:
  explicit Guard(const std::string& path);
  ~Guard() { Release(); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  // The file is done (renamed into place or removed by the caller).
  void Release();
  // The file now has the name `path`; a path too long is no longer held.
  void Move(const std::string& path);

 private:
  int slot_ = -1;
};

// Removes every file held now. Safe in a signal handler.
void RemoveAll();

}  // namespace vurn::file
