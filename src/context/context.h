// The call context: a done signal that may never fire, the reason it fired,
// an optional deadline and values by key. Contexts form a tree: a child ends
// when its parent ends, with the parent's reason. All operations may be
// called from any number of threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/error.h"

namespace vurn::context {

// The two reasons a context ends, compared by identity.
extern const NamedErr ErrCanceled;          // "context canceled"
extern const NamedErr ErrDeadlineExceeded;  // "context deadline exceeded"

using Clock = std::chrono::steady_clock;

class Context {
 public:
  virtual ~Context() = default;
  // Null while the context runs, then the reason, which never changes.
  virtual vurn::Err Err() const = 0;
  bool IsDone() const { return Err() != nullptr; }
  // False for contexts that can never end (the background context).
  virtual bool CanEnd() const = 0;
  virtual std::optional<Clock::time_point> Deadline() const = 0;
  // Blocks until the context ends or `limit` passes; true when it ended.
  virtual bool WaitFor(Clock::duration limit) const = 0;
  // Calls `fn` once when the context ends: at once, on this thread, when it
  // has ended already, else on the thread that ends it. Returns an id for
  // RemoveOnDone (0 when `fn` ran at once or the context never ends).
  virtual uint64_t OnDone(std::function<void()> fn) = 0;
  // Forgets a callback; after it returns the callback is not running and
  // will not run.
  virtual void RemoveOnDone(uint64_t id) = 0;
  // The value stored under `key` here or in an ancestor, or null.
  virtual std::shared_ptr<const void> Value(const void* key) const = 0;
};

using Ctx = std::shared_ptr<Context>;
using CancelFunc = std::function<void()>;

// The context that never ends; one per process.
Ctx Background();

// A child that also ends, with ErrCanceled, when `cancel` is called. Calling
// `cancel` again does nothing. A null parent counts as the background.
std::pair<Ctx, CancelFunc> WithCancel(Ctx parent);

// A child that ends with ErrDeadlineExceeded at `deadline` (or earlier with
// its parent's reason, or with ErrCanceled through `cancel`).
std::pair<Ctx, CancelFunc> WithDeadline(Ctx parent, Clock::time_point deadline);
std::pair<Ctx, CancelFunc> WithTimeout(Ctx parent, Clock::duration limit);

// A child that carries `value` under `key` and ends with its parent.
Ctx WithValue(Ctx parent, const void* key, std::shared_ptr<const void> value);

}  // namespace vurn::context
