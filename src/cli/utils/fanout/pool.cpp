#include "cli/utils/fanout/pool.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "base/thread.h"

namespace vurn::fanout {

namespace {

struct Pool {
  std::mutex mu;
  std::condition_variable work;
  std::deque<std::function<void()>> queue;  // under mu, like the counts
  // Workers waiting for a task, those notified but not yet awake included.
  size_t idle = 0;
  size_t workers = 0;  // started; none ever ends
};

// Runs `first`, then the queued tasks.
void Work(const std::shared_ptr<Pool>& pool, std::function<void()> first) {
  first();
  first = nullptr;  // what the task owns goes before the worker idles
  std::unique_lock lock(pool->mu);
  for (;;) {
    ++pool->idle;
    pool->work.wait(lock, [&] { return !pool->queue.empty(); });
    --pool->idle;
    std::function<void()> task = std::move(pool->queue.front());
    pool->queue.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
}

}  // namespace

Err Run(std::function<void()> task) {
  // Never destroyed: its workers outlive every static destructor.
  static const auto* pool = new std::shared_ptr<Pool>(std::make_shared<Pool>());
  const std::shared_ptr<Pool>& p = *pool;
  {
    std::lock_guard lock(p->mu);
    // An idle worker for every queued task and this one: one of them takes it.
    if (p->idle > p->queue.size()) {
      p->queue.push_back(std::move(task));
      p->work.notify_one();
      return nullptr;
    }
  }
  // A new worker starts with the task in hand; kept here, it outlives a
  // start that fails.
  auto first = std::make_shared<std::function<void()>>(std::move(task));
  Err e = StartDetached([p, first] { Work(p, std::move(*first)); });
  std::lock_guard lock(p->mu);
  if (!e) {
    ++p->workers;
    return nullptr;
  }
  if (p->workers == 0) return e;
  // A worker that exists takes it once it is free.
  p->queue.push_back(std::move(*first));
  p->work.notify_one();
  return nullptr;
}

}  // namespace vurn::fanout
