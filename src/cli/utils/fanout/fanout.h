// The bounded fan-out of the list commands that make one platform call per
// item: at most 32 lookups in flight, one collector, and the first error
// ending the whole. Two front doors share it: List for the items known up
// front, ListFound for those a launcher finds as it goes.
//
// The readings of one listing's lookups share one bound (json::SharedBudget
// of Listing::budget): a lookup that would go past it fails with the
// reading's TooLargeError, as List does before the first lookup when the
// room of its records alone (items × sizeof(R)) is past it. A record keeps what its reading charged
// until the collector has had it, so the records waiting for the collector count beside the answers
// in flight.
//
// Lookups run on the process's pool (pool.h) and own their state through
// shared_ptr: once the caller has its outcome it reads nothing more, and
// lookups still in flight after an error are abandoned (the process ends
// with _Exit); the collector then never runs. Every type here may be used
// from several threads at once.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cli/utils/fanout/pool.h"
#include "json/budget.h"

namespace vurn::fanout {

inline constexpr int kInFlight = 32;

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
  // What the lookups' readings may build together, the records not yet
  // collected included.
  size_t budget = json::kMaxBuiltBytes;
};

// Looks up every item, at most `limit` at once, launched in the items'
// order. Returns the first lookup error (nothing of the rows is to be read
// then), else the collector's outcome after its last row. Lookups may stop
// being launched once an error is in. When the pool can start no worker at
// all, its error ("cannot start a thread: ...") is the outcome; with fewer
// workers than the limit the listing goes on with fewer in flight.
template <class Item, class R>
Err List(std::vector<Item> items, Listing<Item, R> listing, int limit = kInFlight);

// Hands ListFound's listing one more item to look up, waiting while `limit`
// are in flight. False once an error is in: offer nothing more then. Only
// for the launcher's thread, while the launcher runs.
template <class Item>
using Offer = std::function<bool(Item)>;

// Runs `launch` on the calling thread, each item it offers looked up at once
// beside the launcher, at most `limit` at a time. Returns the first error:
// a lookup's, the launcher's own, or the pool's when it can start no worker
// at all (the offer then says false); else, once the launcher has returned
// and every lookup has ended, the collector's outcome after its last row.
template <class Item, class R>
Err ListFound(const std::function<Err(const Offer<Item>&)>& launch, Listing<Item, R> listing,
              int limit = kInFlight);

namespace detail {

// The state of one listing, behind both front doors. A task a lookup is a
// thread per item, which costs more than the lookup itself when there are
// thousands of them, and a hand-over per record to a collector thread costs
// two wake-ups: so at most `limit` workers each keep their record and take
// the next item under one lock, and the last to leave collects. While the
// launcher goes on they wait for its next item rather than go back to the
// pool, which would cost a new task for each item.
template <class Item, class R>
struct State {
  Listing<Item, R> listing;
  FirstValue<Err> finish;  // null is "every record collected"
  json::SharedBudget budget;
  std::mutex mu;
  std::condition_variable room;  // a lookup ended or failed, for a waiting launcher
  std::condition_variable work;  // an item queued, the launcher stopped or an error in
  std::deque<Item> queue;        // under mu, like the fields below
  size_t in_flight = 0;          // queued or being looked up
  size_t workers = 0;            // started and not yet left
  size_t idle = 0;               // of them, waiting for an item
  bool stopped = false;          // no item comes after those queued
  bool failed = false;           // an error is in finish: nothing more is taken
  bool waiting = false;          // the launcher waits for room
  std::vector<R> records;
  size_t kept = 0;  // of the budget, by the records until they are collected

  explicit State(Listing<Item, R> l) : listing(std::move(l)), budget(listing.budget) {}

  // Keeps what the worker's last lookup left, if it `ended` one, then gives
  // the next item, waiting for one while the launcher goes on; none once the
  // launcher has stopped and the queue is empty, or an error is in, and the
  // worker has left. One lock for both.
  std::optional<Item> Take(bool ended, std::optional<R> record, size_t charged) {
    bool last;
    {
      std::unique_lock lock(mu);
      if (ended) {
        if (record) records.push_back(std::move(*record));
        kept += charged;
        --in_flight;
        if (waiting) room.notify_one();
      }
      ++idle;
      work.wait(lock, [&] { return failed || !queue.empty() || stopped; });
      --idle;
      if (!failed && !queue.empty()) {
        std::optional<Item> item(std::move(queue.front()));
        queue.pop_front();
        return item;
      }
      last = --workers == 0 && !failed;
    }
    if (last) Collect();
    return std::nullopt;
  }

  // A lookup's error, and its worker leaving. The collector never runs after
  // it, so its error is the outcome whatever ends next.
  void Fail(Err e) {
    finish.Offer(std::move(e));
    std::lock_guard lock(mu);
    failed = true;
    --in_flight;
    --workers;
    work.notify_all();
    if (waiting) room.notify_one();
  }

  // The collector's work, once the launcher has stopped and every worker has
  // left: nothing else touches the records then.
  void Collect() {
    if (listing.before) std::stable_sort(records.begin(), records.end(), listing.before);
    Err e = listing.collect ? listing.collect(records) : nullptr;
    // The caller renders the rows next: the records must not stay beside them.
    std::vector<R>().swap(records);
    budget.Give(kept);
    finish.Offer(std::move(e));
  }
};

template <class Item, class R>
void Work(const std::shared_ptr<State<Item, R>>& state) {
  std::optional<R> done;
  size_t charged = 0;
  bool ended = false;
  while (std::optional<Item> item = state->Take(ended, std::move(done), charged)) {
    done.reset();
    charged = 0;
    ended = true;
    // The one place a record takes its charge along: it stays charged until
    // the collector has had it.
    Result<R> r = [&] {
      json::BudgetScope scope(state->budget);
      Result<R> looked = state->listing.lookup(*item);
      if (looked) charged = scope.Keep();
      return looked;
    }();
    if (!r) {
      state->Fail(r.error());
      return;
    }
    done = std::move(*r);
  }
}

// The launcher's side of ListFound.
template <class Item, class R>
bool Launch(const std::shared_ptr<State<Item, R>>& state, Item item, size_t limit) {
  bool start;
  {
    std::unique_lock lock(state->mu);
    state->waiting = true;
    state->room.wait(lock, [&] { return state->in_flight < limit || state->failed; });
    state->waiting = false;
    if (state->failed) return false;
    state->queue.push_back(std::move(item));
    ++state->in_flight;
    if (state->idle > 0) state->work.notify_one();
    // An item more than the workers that will come for one.
    start = state->in_flight > state->workers;
    if (start) ++state->workers;
  }
  if (!start) return true;
  Err started = Run([state] { Work(state); });
  if (!started) return true;
  // Only a pool without a worker fails: no worker of this listing ever ran,
  // and the item stays queued for none.
  state->finish.Offer(std::move(started));
  std::lock_guard lock(state->mu);
  state->failed = true;
  --state->workers;
  return false;
}

}  // namespace detail

template <class Item, class R>
Err List(std::vector<Item> items, Listing<Item, R> listing, int limit) {
  auto state = std::make_shared<detail::State<Item, R>>(std::move(listing));
  // The records' room is charged before the first lookup: a listing too
  // large to hold ends at once, having sent nothing.
  const size_t room = items.size() * sizeof(R);
  if (room > 0 && state->budget.Take(room, room) == 0) return json::TooLargeError();
  state->kept = room;
  state->records.reserve(items.size());
  state->in_flight = items.size();
  state->queue.assign(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  state->stopped = true;
  state->workers = std::min(items.size(), static_cast<size_t>(std::max(limit, 1)));
  if (state->workers == 0) state->Collect();
  for (size_t w = state->workers; w > 0; --w) {
    Err started = Run([state] { detail::Work(state); });
    if (!started) continue;
    // Only a pool without a worker fails, so none of these `w` ever runs.
    state->finish.Offer(std::move(started));
    std::lock_guard lock(state->mu);
    state->failed = true;
    state->workers -= w;
    break;
  }
  return state->finish.Wait();
}

template <class Item, class R>
Err ListFound(const std::function<Err(const Offer<Item>&)>& launch, Listing<Item, R> listing,
              int limit) {
  auto state = std::make_shared<detail::State<Item, R>>(std::move(listing));
  const auto most = static_cast<size_t>(std::max(limit, 1));
  Err launched =
      launch([state, most](Item item) { return detail::Launch(state, std::move(item), most); });
  if (launched) state->finish.Offer(launched);
  bool collect;
  {
    std::lock_guard lock(state->mu);
    state->stopped = true;
    if (launched) state->failed = true;
    state->work.notify_all();
    collect = state->workers == 0 && !state->failed;
  }
  if (collect) state->Collect();
  return state->finish.Wait();
}

}  // namespace vurn::fanout
