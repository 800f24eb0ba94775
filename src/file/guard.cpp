/*
 * Keeps a fixed table of paths to unlink when an ending signal arrives. A Guard claims a free slot
 * by compare-exchange, copies its path and only then sets `held`, the flag RemoveAll reads; with
 * no slot free it holds nothing.
 */
#include "file/guard.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "proc/ending.h"

namespace vurn::file {
namespace {

constexpr size_t kPathMax = 4096;

// A slot's path is written while `held` is false and read by the undo step
// only once it sees `held`.
struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<bool> held{false};
  char path[kPathMax] = {};
};
Slot g_slots[kSlots];

int RemoveHeld(int) {
  RemoveAll();
  return -1;
}

}  // namespace

Guard::Guard(const std::string& path) {
  if (path.size() >= kPathMax) return;
  proc::AddUndoStep(RemoveHeld);
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!g_slots[i].taken.compare_exchange_strong(expected, true)) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].held = true;
    slot_ = i;
    return;
  }
}

void RemoveAll() {
  for (Slot& s : g_slots) {
    // Linux gives EISDIR for a folder, and rmdir then takes it only if empty.
    if (s.held.load() && unlink(s.path) != 0 && errno == EISDIR) rmdir(s.path);
  }
}

void Guard::Move(const std::string& path) {
  if (slot_ < 0) return;
  Slot& s = g_slots[slot_];
  // Cleared before the copy, so a signal in the middle of it finds no half-written name to unlink.
  s.held = false;
  if (path.size() >= kPathMax) {
    s.taken = false;
    slot_ = -1;
    return;
  }
  std::memcpy(s.path, path.c_str(), path.size() + 1);
  s.held = true;
}

void Guard::Release() {
  if (slot_ < 0) return;
  g_slots[slot_].held = false;
  g_slots[slot_].taken = false;
  slot_ = -1;
}

}  // namespace vurn::file
