// The bounded fan-out of the list commands that make one platform call per
// item: at most 32 lookups in flight, one collector, and the first error
// ending the whole.
//
// Its pieces stand on their own for listings that find items as they go:
// Slots (the limit), the result queue (chan::Chan of capacity 0, closed by
// the waiter), FirstValue (the finish slot) and StartWaiter. List, for a
// list of items known in advance, keeps the same limit with a fixed pool.
//
// The answers of one listing's lookups share one bound on what their
// readings build (json::SharedBudget of kMaxBuiltBytes): a lookup that would
// go past it fails with the reading's TooLargeError, and what a lookup's
// readings charged goes back once its answer has become its record.
//
// Tasks run on the process's pool (pool.h) and own their state through
// shared_ptr: once the launcher has its outcome it reads nothing more, and
// lookups still in flight after an error are abandoned (the process ends
// with _Exit). Every type here may be used from several threads at once.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/error.h"
#include "chan/chan.h"
#include "cli/utils/fanout/pool.h"
#include "json/budget.h"

namespace vurn::fanout {

inline constexpr int kInFlight = 32;

// A limit of n slots. Not copyable.
class Slots {
 public:
  explicit Slots(int n) : free_(n), size_(n) {}
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;

  // Waits while every slot is taken, then takes one.
  void Take() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return free_ > 0; });
    --free_;
  }
  // Gives a taken slot back.
  void Release() {
    std::lock_guard lock(mu_);
    ++free_;
    changed_.notify_all();
  }
  // Waits until no slot is taken.
  void WaitAllFree() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return free_ == size_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int free_;
  const int size_;
};

// Keeps the first value offered and drops the later ones; offering never
// waits. Not copyable.
template <class T>
class FirstValue {
 public:
  FirstValue() = default;
  FirstValue(const FirstValue&) = delete;
  FirstValue& operator=(const FirstValue&) = delete;

  // True when `value` is the one kept.
  bool Offer(T value) {
    std::lock_guard lock(mu_);
    if (value_) return false;
    value_ = std::move(value);
    set_.notify_all();
    return true;
  }
  // Waits for the first value and gives a copy of it.
  T Wait() {
    std::unique_lock lock(mu_);
    set_.wait(lock, [&] { return value_.has_value(); });
    return *value_;
  }

 private:
  std::mutex mu_;
  std::condition_variable set_;
  std::optional<T> value_;
};

// What List offers on its finish slot: null is "every record collected".
using Finish = FirstValue<Err>;

// Starts the waiter task: once every slot is free, it closes `results`.
// Start it after the last lookup has taken its slot. Run's error when it
// cannot start (then nothing closes `results`).
template <class R>
Err StartWaiter(std::shared_ptr<Slots> slots, std::shared_ptr<chan::Chan<R>> results) {
  return Run([slots = std::move(slots), results = std::move(results)] {
    slots->WaitAllFree();
    results->Close();
  });
}

// A listing on the fan-out. `lookup` runs on the lookup tasks, several at
// once, so it must be safe to call in parallel; `before` and `collect` run
// once every lookup has ended, on one thread.
template <class Item, class R>
struct Listing {
  std::function<Result<R>(const Item&)> lookup;
  // The records' order (std::stable_sort); null keeps the order of arrival.
  std::function<bool(const R&, const R&)> before;
  // Turns the ordered records into the caller's rows. Its error becomes the
  // outcome when no lookup failed.
  std::function<Err(std::vector<R>&)> collect;
};

// Looks up every item, at most `limit` at once, launched in the items'
// order. Returns the first lookup error (nothing of the rows is to be read
// then), else the collector's outcome after its last row. Lookups may stop
// being launched once an error is in. When the pool can start no worker at
// all, its error ("cannot start a thread: ...") is the outcome; with fewer
// workers than the limit the listing goes on with fewer in flight.
//
// The limit is `limit` tasks on the process's pool, each keeping its record
// and taking the next item under one lock: a thread per item costs more than
// the lookup itself when there are thousands of them, and a hand-over per
// record to a collector thread costs two wake-ups. The last task to end
// collects.
template <class Item, class R>
Err List(std::vector<Item> items, Listing<Item, R> listing, int limit = kInFlight) {
  struct State {
    Listing<Item, R> listing;
    std::vector<Item> items;
    Finish finish;
    json::SharedBudget budget{json::kMaxBuiltBytes};
    std::mutex mu;
    size_t next = 0;      // under mu, like the three below
    bool failed = false;  // only a hint to stop taking items: the error is in finish
    size_t workers = 0;
    std::vector<R> records;
    size_t kept = 0;  // of the budget, by the records until they are rendered
    State(Listing<Item, R> l, std::vector<Item> i) : listing(std::move(l)), items(std::move(i)) {}
    // Keeps `record`, then gives the next item to look up, or none once every
    // item is taken or one failed: one lock for both.
    std::optional<Item> Take(std::optional<R> record, size_t charged) {
      std::lock_guard lock(mu);
      if (record) records.push_back(std::move(*record));
      kept += charged;
      if (failed || next == items.size()) return std::nullopt;
      return std::move(items[next++]);
    }
    // The collector's work, by the last worker once every lookup is done.
    void Collect() {
      if (listing.before) std::stable_sort(records.begin(), records.end(), listing.before);
      Err e = listing.collect ? listing.collect(records) : nullptr;
      // The caller renders the rows next: the records must not stay beside them.
      std::vector<R>().swap(records);
      budget.Give(kept);
      finish.Offer(std::move(e));
    }
  };
  auto state = std::make_shared<State>(std::move(listing), std::move(items));
  state->records.reserve(state->items.size());

  state->workers = std::min(state->items.size(), static_cast<size_t>(std::max(limit, 1)));
  if (state->workers == 0) state->Collect();
  for (size_t w = state->workers; w > 0; --w) {
    Err started = Run([state] {
      std::optional<R> done;
      size_t charged = 0;
      while (std::optional<Item> item = state->Take(std::move(done), charged)) {
        done.reset();
        charged = 0;
        // A record keeps what it built charged until it is rendered, so that
        // records waiting for the collector count beside the answers in flight.
        Result<R> r = [&] {
          json::BudgetScope scope(state->budget);
          Result<R> looked = state->listing.lookup(*item);
          if (looked) charged = scope.Keep();
          return looked;
        }();
        if (r) {
          done = std::move(*r);
          continue;
        }
        {
          std::lock_guard lock(state->mu);
          state->failed = true;
        }
        // Before the last worker collects, so the error always wins.
        state->finish.Offer(r.error());
        break;
      }
      bool last;
      {
        std::lock_guard lock(state->mu);
        last = --state->workers == 0;
      }
      if (last) state->Collect();
    });
    if (!started) continue;
    // Only a pool without a worker fails, so none of these `w` ever runs.
    state->finish.Offer(std::move(started));
    bool last;
    {
      std::lock_guard lock(state->mu);
      state->failed = true;
      last = (state->workers -= w) == 0;
    }
    if (last) state->Collect();
    break;
  }
  return state->finish.Wait();
}

}  // namespace vurn::fanout
