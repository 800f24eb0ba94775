// Work that may take longer than its caller can wait: the update hint's
// lookup, a completion source. The work runs on a detached thread of its
// own; the caller waits at most a limit and then goes on without it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "context/context.h"

namespace vurn::context {

// Runs `work` on a detached thread and waits at most `limit` for it. True
// when `work` returned within the limit; false when the limit passed first,
// or at once when no thread could be started (then `work` never runs): its
// callers go on without the answer either way, and a reason would only be
// dropped. Work
// still running at the limit is abandoned: it finishes on its own or ends
// with the process, so it must own all it touches (by value or shared_ptr,
// never a reference to the caller's stack). Callable from any thread.
bool RunForAtMost(std::function<void()> work, Clock::duration limit);

// The same for work with a result: its value, or nullopt when RunForAtMost
// gives false. An abandoned task's value goes to a slot it shares, so it
// never blocks.
template <class F, class T = std::invoke_result_t<F&>>
std::optional<T> RunWithTimeLimit(F work, Clock::duration limit) {
  auto slot = std::make_shared<std::optional<T>>();
  if (!RunForAtMost([slot, work = std::move(work)]() mutable { *slot = work(); }, limit)) {
    return std::nullopt;
  }
  return std::move(*slot);
}

}  // namespace vurn::context
