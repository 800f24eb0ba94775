/*
 * Runs work on a detached thread and waits for it up to the limit. After false the work may still
 * be running, so what it captures must outlive this call.
 */
#include "context/time_limit.h"

#include <condition_variable>
#include <mutex>

#include "base/thread.h"

namespace vurn::context {

bool RunForAtMost(std::function<void()> work, Clock::duration limit) {
  // Shared with the task, which never waits for us.
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  auto state = std::make_shared<State>();
  Err started = StartDetached([state, work = std::move(work)] {
    work();
    std::lock_guard<std::mutex> lock(state->mu);
    state->done = true;
    state->cv.notify_one();
  });
  // No thread started, so there is nothing to wait for.
  if (started) return false;
  std::unique_lock<std::mutex> lock(state->mu);
  return state->cv.wait_for(lock, limit, [&] { return state->done; });
}

}  // namespace vurn::context
