/*
 * Tries the cases in order under the one lock, else queues them all and sleeps until another task
 * completes one.
 */
#include "chan/chan.h"

namespace vurn::chan::internal {

std::mutex& Lock() {
  static std::mutex* mu = new std::mutex;
  return *mu;
}

std::condition_variable& WakeUp() {
  static std::condition_variable* cv = new std::condition_variable;
  return *cv;
}

int Run(Case* const* cases, int n) {
  std::unique_lock<std::mutex> lock(Lock());
  for (int i = 0; i < n; ++i) {
    if (cases[i]->TryNow()) {
      // Completing an operation may have finished another task's wait.
      WakeUp().notify_all();
      return i;
    }
  }
  Waiting w;
  for (int i = 0; i < n; ++i) cases[i]->Enqueue(&w, i);
  WakeUp().wait(lock, [&] { return w.done; });
  // The queues hold pointers to w, which lives on this stack, so no entry may remain after the
  // return.
  for (int i = 0; i < n; ++i) cases[i]->Dequeue(&w);
  return w.fired;
}

}  // namespace vurn::chan::internal
