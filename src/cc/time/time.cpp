/*
 * Reads the override once into a local, so a reset to null cannot fall between the test and the
 * call.
 */
#include "cc/time/time.h"

#include <atomic>
#include <chrono>

namespace vurn::cc {
namespace {

std::atomic<SecondsClock> clock_override{nullptr};

}  // namespace

int64_t Seconds() {
  if (SecondsClock c = clock_override.load()) return c();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SetSecondsClock(SecondsClock clock) { clock_override.store(clock); }

}  // namespace vurn::cc
