// The process's one set of workers for fan-outs. A fan-out keeps its own
// limit of lookups in flight and gives each of them to Run: the threads
// started for one listing serve the next, for starting and ending a thread
// costs the kernel more than a lookup does.
#pragma once

#include <functional>

#include "base/error.h"

namespace vurn::fanout {

// Runs `task` on an idle worker, or on a new one when none is idle. When no
// new one can start (out of memory or threads) the task waits for a worker
// that exists to be free, so a task must not wait for another task it queued
// (no fan-out runs inside another); with no worker at all the task is
// dropped unrun and the error is "cannot start a thread: ..." (or "out of
// memory"). Workers start lazily, are detached and never end: the process
// ends with _Exit, and a task abandoned by its caller must own what it
// touches (shared_ptr). Safe to call from several threads at once, tasks
// included.
Err Run(std::function<void()> task);

}  // namespace vurn::fanout
