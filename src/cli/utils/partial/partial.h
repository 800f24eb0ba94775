// Files a command is still making, removed when SIGINT, SIGTERM or SIGHUP
// ends the process before they are done, so an interrupted download leaves
// nothing behind. The handlers are installed on first use and stay; a
// signal the process ignores stays ignored. Any thread may hold guards; at
// most kSlots files are held at once (more are simply not removed). Process
// groups can be held the same way, to be killed.
#pragma once

#include <sys/types.h>

#include <string>

namespace vurn::partial {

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

 private:
  int slot_ = -1;
};

// Removes every file held now and kills every group held now, for a process
// that ends at once without a signal (a library that cannot load). Safe in a
// signal handler.
void RemoveAll();

// Holds the process group `pgid` to be killed (SIGKILL) by the same signals:
// a process run in a group of its own does not get the terminal's SIGINT,
// and must not outlive the command that started it. At most kSlots groups.
class GroupGuard {
 public:
  explicit GroupGuard(pid_t pgid);
  ~GroupGuard() { Release(); }
  GroupGuard(const GroupGuard&) = delete;
  GroupGuard& operator=(const GroupGuard&) = delete;
  // The group is gone (killed and reaped by the caller).
  void Release();

 private:
  int slot_ = -1;
};

// Defers the ending signals while it lives, on every thread, for the moment
// between starting a process group and holding it: a signal then would end
// the process with the group unknown and left running. One that arrives
// meanwhile is raised again as the hold ends. Keep it to that moment; not
// nested.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
};

}  // namespace vurn::partial
