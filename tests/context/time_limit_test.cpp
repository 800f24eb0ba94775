#include "context/time_limit.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/thread.h"
#include "context/context.h"
#include "context/refuse_threads.h"
#include "main/child.h"

namespace vurn::context {
namespace {

using std::chrono::milliseconds;
using V = std::vector<std::string>;

TEST(TimeLimitTest, AnswerWithinTheLimit) {
  EXPECT_EQ(RunWithTimeLimit([] { return V{"a", "b"}; }, milliseconds(5000)), (V{"a", "b"}));
  EXPECT_TRUE(RunForAtMost([] {}, milliseconds(5000)));
}

TEST(TimeLimitTest, NoThreadMeansNoAnswerAtOnce) {
  auto ran = std::make_shared<std::atomic<bool>>(false);
  threadkit::Refused() = true;
  auto start = Clock::now();
  auto got = RunWithTimeLimit(
      [ran] {
        *ran = true;
        return 1;
      },
      std::chrono::seconds(30));
  auto took = Clock::now() - start;
  threadkit::Refused() = false;
  EXPECT_FALSE(got.has_value());
  EXPECT_FALSE(*ran);
  EXPECT_LT(took, std::chrono::seconds(30)) << "it waited for a task that never started";
}

// A real limit, not the stand-in for pthread_create: under a process limit
// of 0 (as the user 65534, since root is not held to it) no thread starts,
// whatever stacks the C library keeps for reuse (which an address-space
// limit does not stop). StartDetached says so with the no-thread error and
// runs nothing, and a deadline that needs a thread ends its context at once
// with that error.
TEST(ThreadStartTest, NoThreadUnderAProcessLimitIsTheNoThreadError) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread checker starts no thread in a forked child of a process with threads";
#endif
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(10);
    }
    auto ran = std::make_shared<std::atomic<bool>>(false);
    struct rlimit none = {0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(11);
    Err e = StartDetached([ran] { *ran = true; });
    if (e != ErrNoThread()) _exit(12);
    auto [ctx, cancel] = WithTimeout(Background(), std::chrono::seconds(30));
    if (ctx->Err() != ErrNoThread()) _exit(13);
    cancel();
    _exit(*ran ? 14 : 0);
  }
  int status = 0;
  ASSERT_TRUE(testchild::Wait(pid, &status, "no thread under a process limit"));
  // 12: a thread started, or another error; 13: the context ran on.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace vurn::context
