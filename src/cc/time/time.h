// The wall clock in whole seconds, with a seam for tests.
#pragma once

#include <cstdint>

namespace vurn::cc {

// The current time as whole Unix seconds (the clock a test set, if any).
// Thread-safe.
int64_t Seconds();

// Makes Seconds() return what `clock` returns; null puts the system clock
// back. For tests: set it before the code under test runs, not meanwhile.
using SecondsClock = int64_t (*)();
void SetSecondsClock(SecondsClock clock);

}  // namespace vurn::cc
