// One bound on what several readings build together: the lookups of one
// listing, whose answers are read at once on the listing's workers. Each
// reading keeps its own bound (kMaxBuiltBytes) beside it.
#pragma once

#include <atomic>
#include <cstddef>

#include "base/error.h"

namespace vurn::json {

// The most memory one reading builds, at what each piece really costs (its
// block, the allocator's rounding and the room it grew by): its tree of
// values, every string of it a block of its own, and apart from that the
// list and map elements and the texts of the records it fills. A text of
// small values costs many times its bytes; past the bound the reading fails
// with TooLargeError.
inline constexpr size_t kMaxBuiltBytes = size_t{96} << 20;

// The longest value a stream's reading keeps the text of (for the second
// reader that reads it again), an answer's length: apart from what the
// reading builds, past it the reading fails with TooLongError.
inline constexpr size_t kMaxKeptBytes = size_t{64} << 20;

// The error of a reading past its bound or its budget's ("json: the value
// takes more than 96 MiB of memory"), as value.h declares it.
Err TooLargeError();

// The bytes the readings inside its scopes may build together. A reading
// that would take more than is left fails at once with TooLargeError, as at
// its own bound: it does not wait for other readings to give theirs back,
// so no reading waits for another. Not copyable; safe to share between
// threads.
class SharedBudget {
 public:
  explicit SharedBudget(size_t bytes) : left_(bytes) {}
  SharedBudget(const SharedBudget&) = delete;
  SharedBudget& operator=(const SharedBudget&) = delete;

  // Takes `least` or more, up to `most`; what it took, 0 when less than `least` is left.
  size_t Take(size_t least, size_t most);
  void Give(size_t bytes) { left_.fetch_add(bytes, std::memory_order_relaxed); }

 private:
  std::atomic<size_t> left_;
};

// While it lives, every reading on this thread charges `budget` too, and
// what they charged goes back to it when the scope ends: for a lookup, once
// its answer has become a record. One scope a thread at a time.
class BudgetScope {
 public:
  explicit BudgetScope(SharedBudget& budget);
  ~BudgetScope();
  // Ends the scope now, keeping charged what its readings built (what it
  // took and did not spend goes back): the bytes kept, to Give back once
  // what they built is gone. The destructor then gives nothing.
  size_t Keep();
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;
};

namespace detail {

// The scope's state on this thread: the budget and what it took of it,
// `spare` of that not yet charged (taken in steps of kSharedStep, so that
// readings on many threads do not meet on one counter at every value).
struct SharedCharge {
  SharedBudget* budget = nullptr;
  size_t taken = 0;
  size_t spare = 0;
};
inline constexpr size_t kSharedStep = size_t{256} << 10;
extern constinit thread_local SharedCharge shared_charge;

bool TakeShared(size_t bytes);

// Charges the scope's budget, if the thread is in one.
inline bool ChargeShared(size_t bytes) {
  SharedCharge& c = shared_charge;
  if (c.budget == nullptr) return true;
  if (bytes <= c.spare) {
    c.spare -= bytes;
    return true;
  }
  return TakeShared(bytes);
}

// Gives `bytes` charged before back to the scope, for what is gone again
// while the scope lives (a text kept only for the reading).
inline void UnchargeShared(size_t bytes) {
  SharedCharge& c = shared_charge;
  if (c.budget != nullptr) c.spare += bytes;
}

}  // namespace detail
}  // namespace vurn::json
