// For a test executable that links refuse_threads.cpp, which takes over
// pthread_create there: while Refused() is set no thread can start, as in a
// process out of threads or memory (pthread_create says EAGAIN).
#pragma once

#include <atomic>

namespace vurn::threadkit {

std::atomic<bool>& Refused();

}  // namespace vurn::threadkit
