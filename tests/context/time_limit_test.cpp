#include "context/time_limit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "context/refuse_threads.h"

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

}  // namespace
}  // namespace vurn::context
