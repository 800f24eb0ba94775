// The process's one set of workers for fan-outs. A fan-out keeps its own
// limit of lookups in flight and gives each of them to Run: the threads
// started for one listing serve the next, for starting and ending a thread
// costs the kernel more than a lookup does.
#pragma once

#include <functional>

namespace vurn::fanout {

// Runs `task` on an idle worker, or on a new one when none is idle, so tasks
// never wait for each other (a task may itself run a fan-out). Workers start
// lazily, are detached and never end: the process ends with _Exit, and a
// task abandoned by its caller must own what it touches (shared_ptr). Safe
// to call from several threads at once, tasks included.
void Run(std::function<void()> task);

}  // namespace vurn::fanout
