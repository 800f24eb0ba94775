#include "cli/utils/fanout/pool.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace vurn::fanout {

namespace {

struct Pool {
  std::mutex mu;
  std::condition_variable work;
  std::deque<std::function<void()>> queue;  // under mu, like idle
  // Workers waiting for a task, those notified but not yet awake included.
  size_t idle = 0;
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

void Run(std::function<void()> task) {
  // Never destroyed: its workers outlive every static destructor.
  static const auto* pool = new std::shared_ptr<Pool>(std::make_shared<Pool>());
  const std::shared_ptr<Pool>& p = *pool;
  {
    std::lock_guard lock(p->mu);
    p->queue.push_back(std::move(task));
    // An idle worker for every queued task: one of them takes this one.
    if (p->idle >= p->queue.size()) {
      p->work.notify_one();
      return;
    }
  }
  std::thread([p] { Work(p); }).detach();
}

}  // namespace vurn::fanout
