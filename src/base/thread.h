// Starting a thread as an error value. std::thread throws when the system
// cannot start one (its stack cannot be mapped, or a process limit is met);
// uncaught on a path that does not expect it, that ends the program by
// SIGABRT with no word to the user.
#pragma once

#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/error.h"

namespace vurn {

// The error of a thread that could not start for want of memory or of
// threads, the one way std::thread fails there; compare by identity.
inline const Err& ErrNoThread() {
  static const Err e =
      MakeError("cannot start a thread: " +
                std::make_error_code(std::errc::resource_unavailable_try_again).message());
  return e;
}

// The error of a thread that could not start: ErrNoThread, or for another
// cause "cannot start a thread: <reason>".
inline Err ThreadStartError(const std::system_error& e) {
  if (e.code() == std::errc::resource_unavailable_try_again) return ErrNoThread();
  return MakeError("cannot start a thread: " + e.code().message());
}

// Starts `fn` on a new thread. When none can start, nothing of `fn` runs
// (what it captured is destroyed) and the error is ThreadStartError's, or
// "out of memory". Safe to call from several threads at once.
template <class F>
Result<std::thread> StartThread(F&& fn) {
  try {
    return std::thread(std::forward<F>(fn));
  } catch (const std::system_error& e) {
    return Fail(ThreadStartError(e));
  } catch (const std::bad_alloc&) {
    return Fail(MakeError("out of memory"));
  }
}

// StartThread, the thread detached: it must own what it touches.
template <class F>
Err StartDetached(F&& fn) {
  Result<std::thread> t = StartThread(std::forward<F>(fn));
  if (!t) return t.error();
  t->detach();
  return nullptr;
}

}  // namespace vurn
