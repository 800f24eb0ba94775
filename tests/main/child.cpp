#include "main/child.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace vurn::testchild {

// The waitpid runs on a thread of its own, which any change of the child's
// state ends, a stop included (a process's descriptor shows only its end);
// the test's thread waits for that thread with the bound.
::testing::AssertionResult Wait(pid_t pid, int* status, const std::string& what, int options) {
  struct Outcome {
    std::mutex mu;
    std::condition_variable changed;
    bool over = false;  // the rest guarded by mu as well
    pid_t got = -1;
    int status = 0;
    int err = 0;
  } outcome;
  std::thread waiter([&outcome, pid, options] {
    int st = 0;
    pid_t got;
    while ((got = waitpid(pid, &st, options)) < 0 && errno == EINTR) {
    }
    const int err = errno;
    std::lock_guard<std::mutex> lock(outcome.mu);
    outcome.got = got;
    outcome.status = st;
    outcome.err = err;
    outcome.over = true;
    outcome.changed.notify_all();
  });
  bool in_time;
  {
    std::unique_lock<std::mutex> lock(outcome.mu);
    in_time = outcome.changed.wait_for(lock, std::chrono::seconds(kWaitSeconds),
                                       [&outcome] { return outcome.over; });
  }
  if (!in_time) kill(pid, SIGKILL);  // which ends the waiter's waitpid
  waiter.join();
  if (!in_time) {
    return ::testing::AssertionFailure() << what << ": the child " << pid << " did not "
                                         << ((options & WUNTRACED) != 0 ? "stop or end" : "end")
                                         << " within " << kWaitSeconds << " s, and was killed";
  }
  if (outcome.got != pid) {
    return ::testing::AssertionFailure()
           << what << ": waiting for the child " << pid << ": " << std::strerror(outcome.err);
  }
  *status = outcome.status;
  return ::testing::AssertionSuccess();
}

}  // namespace vurn::testchild
