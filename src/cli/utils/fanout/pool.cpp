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

void Work(const std::shared_ptr<Pool>& pool) {
  std::unique_lock lock(pool->mu);
  for (;;) {
    ++pool->idle;
    pool->work.wait(lock, [&] { return !pool->queue.empty(); });
    --pool->idle;
    std::function<void()> task = std::move(pool->queue.front());
    pool->queue.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // what the task owns goes before the worker idles
    lock.lock();
  }
}

}  // namespace

Err Run(std::function<void()> task) {
  // Never destroyed: its workers outlive every static destructor.
  static const auto* pool = new std::shared_ptr<Pool>(std::make_shared<Pool>());
  const std::shared_ptr<Pool>& p = *pool;
  // Held while a worker starts, so that on a failed start the task is still
  // the last queued and the count of workers is the true one.
  std::lock_guard lock(p->mu);
  p->queue.push_back(std::move(task));
  // An idle worker for every queued task: one of them takes this one.
  if (p->idle >= p->queue.size()) {
    p->work.notify_one();
    return nullptr;
  }
  Err e = StartDetached([p] { Work(p); });
  if (!e) {
    ++p->workers;
    return nullptr;
  }
  // A worker that exists takes the task once it is free.
  if (p->workers > 0) return nullptr;
  p->queue.pop_back();
  return e;
}

}  // namespace vurn::fanout
