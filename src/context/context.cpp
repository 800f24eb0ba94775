/*
 * Implements the context tree. Each Node owns its parent, while the parent knows the child only
 * through a callback holding weak pointers. The parent's end, the cancel function and the deadline
 * timer all lead to Finish, which records the first reason, wakes waiters and runs the callbacks,
 * and those end the children in turn. A node must be owned by a shared_ptr before Attach or
 * StartTimer is called, because both use shared_from_this.
 */
#include "context/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/thread.h"

namespace vurn::context {

constinit const NamedErr ErrCanceled("context canceled");
constinit const NamedErr ErrDeadlineExceeded("context deadline exceeded");

namespace {

class BackgroundContext : public Context {
 public:
  vurn::Err Err() const override { return nullptr; }
  bool CanEnd() const override { return false; }
  std::optional<Clock::time_point> Deadline() const override { return std::nullopt; }
  bool WaitFor(Clock::duration limit) const override {
    std::this_thread::sleep_for(limit);
    return false;
  }
  uint64_t OnDone(std::function<void()>) override { return 0; }
  void RemoveOnDone(uint64_t) override {}
  std::shared_ptr<const void> Value(const void*) const override { return nullptr; }
};

// Shared with a deadline's timer thread, which may outlive the context.
struct TimerState {
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;
  void Stop() {
    std::lock_guard<std::mutex> lock(mu);
    stopped = true;
    cv.notify_all();
  }
};

class Node : public Context, public std::enable_shared_from_this<Node> {
 public:
  Node(Ctx parent, bool can_end, std::optional<Clock::time_point> deadline)
      : parent_(std::move(parent)), can_end_(can_end), deadline_(deadline) {}

  ~Node() override {
    // Finish zeroes the id, so this unhooks only a node that dies before it has ended.
    if (parent_callback_ != 0) parent_->RemoveOnDone(parent_callback_);
    if (timer_) timer_->Stop();
  }

  void Attach() {
    if (!parent_->CanEnd()) return;
    // A strong pointer here would let the parent's callback map keep the child alive until the
    // parent ends.
    std::weak_ptr<Node> weak = shared_from_this();
    uint64_t id = parent_->OnDone([weak, parent = std::weak_ptr<Context>(parent_)] {
      auto self = weak.lock();
      auto p = parent.lock();
      if (self && p) self->Finish(p->Err());
    });
    std::lock_guard<std::mutex> lock(mu_);
    // The parent may have ended already, so that the callback has called Finish before this point;
    // the id is then no longer needed.
    if (err_ == nullptr) parent_callback_ = id;
  }

  void StartTimer() {
    timer_ = std::make_shared<TimerState>();
    std::weak_ptr<Node> weak = shared_from_this();
    vurn::Err e = StartDetached([timer = timer_, weak, deadline = *deadline_] {
      std::unique_lock<std::mutex> lock(timer->mu);
      if (timer->cv.wait_until(lock, deadline, [&] { return timer->stopped; })) return;
      // Finish calls Stop, which locks this same mutex; still holding it here would block the
      // thread on itself.
      lock.unlock();
      if (auto self = weak.lock()) self->Finish(ErrDeadlineExceeded);
    });
    // A deadline nothing can keep ends the context at once, with the reason.
    if (e) Finish(e);
  }

  void Finish(const vurn::Err& why) {
    std::map<uint64_t, std::function<void()>> callbacks;
    uint64_t parent_callback = 0;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The first reason wins: a cancel after the deadline finds err_ set and changes nothing.
      if (err_ != nullptr || why == nullptr) return;
      err_ = why;
      // Taken out under the lock but run without it, so that a callback may call Err or
      // RemoveOnDone on this node.
      callbacks.swap(callbacks_);
      parent_callback = parent_callback_;
      parent_callback_ = 0;
      runner_ = std::this_thread::get_id();
      running_ = true;
    }
    // Wakes WaitFor before the callbacks run; the second notify below is for RemoveOnDone, which
    // waits for running_ to fall.
    cv_.notify_all();
    for (auto& [id, fn] : callbacks) fn();
    {
      std::lock_guard<std::mutex> lock(mu_);
      running_ = false;
    }
    cv_.notify_all();
    if (timer_) timer_->Stop();
    // When the parent's own Finish led here, the parent's runner_ is this thread and the call
    // returns without waiting.
    if (parent_callback != 0) parent_->RemoveOnDone(parent_callback);
  }

  vurn::Err Err() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return err_;
  }
  bool CanEnd() const override { return can_end_; }
  std::optional<Clock::time_point> Deadline() const override {
    if (deadline_) return deadline_;
    return parent_->Deadline();
  }
  bool WaitFor(Clock::duration limit) const override {
    if (!can_end_) {
      std::this_thread::sleep_for(limit);
      return false;
    }
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return err_ != nullptr; });
  }
  uint64_t OnDone(std::function<void()> fn) override {
    if (!can_end_) return 0;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (err_ == nullptr) {
        uint64_t id = ++next_id_;
        callbacks_.emplace(id, std::move(fn));
        return id;
      }
    }
    fn();
    return 0;
  }
  void RemoveOnDone(uint64_t id) override {
    std::unique_lock<std::mutex> lock(mu_);
    if (callbacks_.erase(id) > 0) return;
    // The callback may be running on the thread that ended the context;
    // wait for it unless that thread is this one.
    if (runner_ != std::this_thread::get_id()) cv_.wait(lock, [&] { return !running_; });
  }
  std::shared_ptr<const void> Value(const void* key) const override {
    // Nodes made without a key have a null key_; the second test keeps a null lookup from matching
    // them.
    if (key_ == key && key != nullptr) return value_;
    return parent_->Value(key);
  }

  const void* key_ = nullptr;
  std::shared_ptr<const void> value_;

 private:
  Ctx parent_;
  bool can_end_;
  std::optional<Clock::time_point> deadline_;
  std::shared_ptr<TimerState> timer_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  vurn::Err err_;
  std::map<uint64_t, std::function<void()>> callbacks_;
  uint64_t next_id_ = 0;
  uint64_t parent_callback_ = 0;
  std::thread::id runner_;
  bool running_ = false;
};

Ctx OrBackground(Ctx parent) { return parent ? std::move(parent) : Background(); }

std::pair<Ctx, CancelFunc> Cancelable(Ctx parent, std::optional<Clock::time_point> deadline) {
  auto node = std::make_shared<Node>(OrBackground(std::move(parent)), true, deadline);
  // Before the deadline check, so that a parent that has already ended gives its reason even when
  // the deadline has passed too.
  node->Attach();
  if (deadline && *deadline <= Clock::now()) {
    node->Finish(ErrDeadlineExceeded);
  } else if (deadline) {
    node->StartTimer();
  }
  std::weak_ptr<Node> weak = node;
  // Weak, so a kept cancel function does not keep the context alive, and calling it after the
  // context is gone does nothing.
  CancelFunc cancel = [weak] {
    if (auto n = weak.lock()) n->Finish(ErrCanceled);
  };
  return {node, cancel};
}

}  // namespace

Ctx Background() {
  static const Ctx background = std::make_shared<BackgroundContext>();
  return background;
}

std::pair<Ctx, CancelFunc> WithCancel(Ctx parent) {
  return Cancelable(std::move(parent), std::nullopt);
}

std::pair<Ctx, CancelFunc> WithDeadline(Ctx parent, Clock::time_point deadline) {
  parent = OrBackground(std::move(parent));
  // With a parent due in 5 s and a child asked for 8 s, the child needs no timer: the parent ends
  // it, and Deadline reports the parent's 5 s.
  if (auto earlier = parent->Deadline(); earlier && *earlier <= deadline) {
    return Cancelable(std::move(parent), std::nullopt);
  }
  return Cancelable(std::move(parent), deadline);
}

std::pair<Ctx, CancelFunc> WithTimeout(Ctx parent, Clock::duration limit) {
  return WithDeadline(std::move(parent), Clock::now() + limit);
}

Ctx WithValue(Ctx parent, const void* key, std::shared_ptr<const void> value) {
  parent = OrBackground(std::move(parent));
  bool can_end = parent->CanEnd();
  auto node = std::make_shared<Node>(std::move(parent), can_end, std::nullopt);
  node->key_ = key;
  node->value_ = std::move(value);
  node->Attach();
  return node;
}

}  // namespace vurn::context
