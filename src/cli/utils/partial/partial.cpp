/*
 * Keeps what must be undone when a signal ends the process in fixed arrays of atomic slots, so
 * that the handler takes no lock and allocates nothing. Guards claim a slot and free it again; the
 * handler removes or kills what is held, restores the former disposition and raises the signal
 * again. During a hold the handler only notes the signal, and the hold's destructor raises it.
 */
#include "cli/utils/partial/partial.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace vurn::partial {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr size_t kPathMax = 4096;

// A slot's path is written while `held` is false and read by the handler
// only once it sees `held`.
struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<bool> held{false};
  char path[kPathMax] = {};
};
Slot g_slots[kSlots];
std::atomic<pid_t> g_groups[kSlots] = {};  // 0: free
struct sigaction g_former[kSignalCount] = {};
std::once_flag g_installed;
std::atomic<bool> g_holding{false};
std::atomic<int> g_deferred{0};  // the last signal that came during a hold

void UndoHeld() {
  for (Slot& s : g_slots) {
    // On Linux unlink reports EISDIR for a folder; rmdir then removes it only if it is empty.
    if (s.held.load() && unlink(s.path) != 0 && errno == EISDIR) rmdir(s.path);
  }
  for (const auto& g : g_groups) {
    if (pid_t pgid = g.load(); pgid > 0) kill(-pgid, SIGKILL);
  }
}

extern "C" void RemovePartialFiles(int sig) {
  int saved_errno = errno;
  if (g_holding.load()) {
    g_deferred.store(sig);
    errno = saved_errno;
    return;
  }
  UndoHeld();
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == sig) sigaction(sig, &g_former[i], nullptr);
  }
  // Delivered under the former disposition once this handler returns.
  raise(sig);
  errno = saved_errno;
}

void Install() {
  struct sigaction sa = {};
  sa.sa_handler = RemovePartialFiles;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) {
    sigaction(kSignals[i], nullptr, &g_former[i]);
    if (g_former[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &sa, nullptr);
  }
}

}  // namespace

Guard::Guard(const std::string& path) {
  // A path that does not fit with its final zero byte is left unheld: slot_ stays -1 and Release
  // does nothing.
  if (path.size() >= kPathMax) return;
  std::call_once(g_installed, Install);
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!g_slots[i].taken.compare_exchange_strong(expected, true)) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].held = true;
    slot_ = i;
    return;
  }
}

void RemoveAll() { UndoHeld(); }

void Guard::Release() {
  if (slot_ < 0) return;
  // held falls before taken: the other way round, a new guard could claim the slot and rewrite the
  // path while the handler still sees it as held.
  g_slots[slot_].held = false;
  g_slots[slot_].taken = false;
  slot_ = -1;
}

GroupGuard::GroupGuard(pid_t pgid) {
  if (pgid <= 0) return;
  std::call_once(g_installed, Install);
  for (int i = 0; i < kSlots; ++i) {
    pid_t expected = 0;
    if (g_groups[i].compare_exchange_strong(expected, pgid)) {
      slot_ = i;
      return;
    }
  }
}

void GroupGuard::Release() {
  if (slot_ < 0) return;
  g_groups[slot_] = 0;
  slot_ = -1;
}

SignalHold::SignalHold() {
  std::call_once(g_installed, Install);
  g_holding = true;
}

SignalHold::~SignalHold() {
  // Cleared before the raise, or the handler would only defer the signal again.
  g_holding = false;
  // Raised on this thread, it finds the group held now.
  if (int sig = g_deferred.exchange(0); sig != 0) raise(sig);
}

}  // namespace vurn::partial
