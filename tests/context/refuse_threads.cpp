#include "context/refuse_threads.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>

namespace vurn::threadkit {

std::atomic<bool>& Refused() {
  static std::atomic<bool> refused{false};
  return refused;
}

}  // namespace vurn::threadkit

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) noexcept {
  if (vurn::threadkit::Refused()) return EAGAIN;
  using Real = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_create"));
  return real(thread, attr, start, arg);
}
