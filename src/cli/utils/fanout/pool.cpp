#include "cli/utils/fanout/pool.h"

#include <pthread.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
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

void* Enter(void* arg) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
  (*fn)();
  return nullptr;
}

// A lookup reads answers nested at most 1000 levels, in small frames: 2 MiB
// of stack is room enough, where the default 8 MiB for each of 32 workers
// is half of an address space of 512 MiB. The sanitizers' frames are larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kStack = 0;  // the default
#else
constexpr size_t kStack = size_t{2} << 20;
#endif

// Starts `fn` on a detached thread of kStack bytes of stack.
Err StartWorker(std::function<void()> fn) {
  if (kStack == 0) return StartDetached(std::move(fn));
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return StartDetached(std::move(fn));
  pthread_attr_setstacksize(&attr, kStack);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t id;
  auto* arg = new (std::nothrow) std::function<void()>(std::move(fn));
  int rc = arg == nullptr ? ENOMEM : pthread_create(&id, &attr, &Enter, arg);
  pthread_attr_destroy(&attr);
  if (rc == 0) return nullptr;
  delete arg;
  if (rc == EAGAIN || rc == ENOMEM) return ErrNoThread();
  return MakeError(std::string("cannot start a thread: ") + std::strerror(rc));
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
  Err e = StartWorker([p, first] { Work(p, std::move(*first)); });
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
