// The bounded wait on a child process a test started: a child that hangs
// fails its case within a minute, by the case's name, instead of holding
// the test program until the runner's time-out ends it without a word.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>

namespace vurn::testchild {

inline constexpr int kWaitSeconds = 60;

// waitpid(pid, status, options) for at most kWaitSeconds: a success once
// the child has ended (or, under WUNTRACED, stopped), with *status saying
// how. A child that did neither in time is killed and reaped, and the
// failure names `what`, as it does when the child cannot be waited for.
::testing::AssertionResult Wait(pid_t pid, int* status, const std::string& what, int options = 0);

}  // namespace vurn::testchild
