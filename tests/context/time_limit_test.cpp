#include "context/time_limit.h"

#include <dlfcn.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

namespace {

// While set, this executable cannot start threads, as a process out of
// threads or memory cannot: pthread_create is taken over here.
std::atomic<bool> refuse_threads{false};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) noexcept {
  if (refuse_threads) return EAGAIN;
  using Real = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_create"));
  return real(thread, attr, start, arg);
}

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
  refuse_threads = true;
  auto start = Clock::now();
  auto got = RunWithTimeLimit(
      [ran] {
        *ran = true;
        return 1;
      },
      std::chrono::seconds(30));
  auto took = Clock::now() - start;
  refuse_threads = false;
  EXPECT_FALSE(got.has_value());
  EXPECT_FALSE(*ran);
  EXPECT_LT(took, std::chrono::seconds(30)) << "it waited for a task that never started";
}

}  // namespace
}  // namespace vurn::context
