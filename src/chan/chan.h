// Channels: queues between tasks with the hand-over rules the streams rely
// on. A channel of capacity 0 makes every send wait until a receiver takes
// the value; of capacity N it holds up to N values. Closing wakes every
// waiter: receivers drain what is held and then learn "closed", senders
// learn that nothing was delivered. Select waits on two operations at once
// and carries out exactly one of them.
//
// Every operation may be called from any thread; channels are shared
// between tasks by shared_ptr. A channel must outlive the calls on it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace vurn::chan {

// The value of a signal channel.
struct Signal {};

namespace internal {

// One lock and one wake-up for every channel: a select over two channels
// then needs no lock order, and the few values our streams pass make the
// shared wake-up cheap.
std::mutex& Lock();
std::condition_variable& WakeUp();

// A blocked operation's outcome, written by whoever completes it.
struct Waiting {
  bool done = false;
  int fired = -1;
};

// One case of a select, operated under Lock().
class Case {
 public:
  virtual ~Case() = default;
  // Carries the operation out now when it can; true if it did.
  virtual bool TryNow() = 0;
  virtual void Enqueue(Waiting* w, int index) = 0;
  virtual void Dequeue(Waiting* w) = 0;
};

int Run(Case* const* cases, int n);

}  // namespace internal

template <class T>
class Chan;

// A receive for Select: on firing, *out holds the value, or nullopt when the
// channel was closed and empty.
template <class T>
class RecvCase;
// A send for Select: on firing, *sent says whether the value was delivered
// (false: the channel was closed).
template <class T>
class SendCase;

template <class T>
class Chan {
 public:
  explicit Chan(size_t capacity = 0) : capacity_(capacity) {}
  Chan(const Chan&) = delete;
  Chan& operator=(const Chan&) = delete;

  // Waits for room or a receiver. False when the channel is or becomes
  // closed before the value was taken: the value is dropped.
  bool Send(T value);
  // Waits for a value; nullopt once the channel is closed and empty.
  std::optional<T> Recv();
  // Closing a closed channel does nothing.
  void Close();

 private:
  friend class RecvCase<T>;
  friend class SendCase<T>;
  struct Receiver {
    internal::Waiting* w;
    int index;
    std::optional<T>* out;
  };
  struct Sender {
    internal::Waiting* w;
    int index;
    T* value;
    bool* sent;
  };

  bool TryRecv(std::optional<T>* out);
  bool TrySend(T* value, bool* sent);
  // A select already completed through its other case stays queued until
  // its task wakes; it must not be completed twice.
  void DropFinished() {
    while (!receivers_.empty() && receivers_.front().w->done) receivers_.pop_front();
    while (!senders_.empty() && senders_.front().w->done) senders_.pop_front();
  }

  const size_t capacity_;
  std::deque<T> held_;
  std::deque<Receiver> receivers_;
  std::deque<Sender> senders_;
  bool closed_ = false;
};

template <class T>
class RecvCase : public internal::Case {
 public:
  RecvCase(Chan<T>& ch, std::optional<T>* out) : ch_(ch), out_(out) {}
  bool TryNow() override { return ch_.TryRecv(out_); }
  void Enqueue(internal::Waiting* w, int index) override {
    ch_.receivers_.push_back({w, index, out_});
  }
  void Dequeue(internal::Waiting* w) override {
    std::erase_if(ch_.receivers_, [w](const auto& r) { return r.w == w; });
  }

 private:
  Chan<T>& ch_;
  std::optional<T>* out_;
};

template <class T>
class SendCase : public internal::Case {
 public:
  SendCase(Chan<T>& ch, T value, bool* sent) : ch_(ch), value_(std::move(value)), sent_(sent) {}
  bool TryNow() override { return ch_.TrySend(&value_, sent_); }
  void Enqueue(internal::Waiting* w, int index) override {
    ch_.senders_.push_back({w, index, &value_, sent_});
  }
  void Dequeue(internal::Waiting* w) override {
    std::erase_if(ch_.senders_, [w](const auto& s) { return s.w == w; });
  }

 private:
  Chan<T>& ch_;
  T value_;
  bool* sent_;
};

// Waits until one of the two cases can go ahead, carries out that one only,
// and returns its index (0 or 1). When both can, the first wins.
inline int Select(internal::Case& a, internal::Case& b) {
  internal::Case* cases[] = {&a, &b};
  return internal::Run(cases, 2);
}

template <class T>
bool Chan<T>::TryRecv(std::optional<T>* out) {
  DropFinished();
  if (!held_.empty()) {
    *out = std::move(held_.front());
    held_.pop_front();
    // A waiting sender's value moves into the room just made.
    if (!senders_.empty()) {
      Sender s = senders_.front();
      senders_.pop_front();
      held_.push_back(std::move(*s.value));
      *s.sent = true;
      s.w->done = true;
      s.w->fired = s.index;
    }
    return true;
  }
  if (!senders_.empty()) {
    Sender s = senders_.front();
    senders_.pop_front();
    *out = std::move(*s.value);
    *s.sent = true;
    s.w->done = true;
    s.w->fired = s.index;
    return true;
  }
  if (closed_) {
    out->reset();
    return true;
  }
  return false;
}

template <class T>
bool Chan<T>::TrySend(T* value, bool* sent) {
  DropFinished();
  if (closed_) {
    *sent = false;
    return true;
  }
  if (!receivers_.empty()) {
    Receiver r = receivers_.front();
    receivers_.pop_front();
    *r.out = std::move(*value);
    r.w->done = true;
    r.w->fired = r.index;
    *sent = true;
    return true;
  }
  if (held_.size() < capacity_) {
    held_.push_back(std::move(*value));
    *sent = true;
    return true;
  }
  return false;
}

template <class T>
bool Chan<T>::Send(T value) {
  bool sent = false;
  SendCase<T> c(*this, std::move(value), &sent);
  internal::Case* cases[] = {&c};
  internal::Run(cases, 1);
  return sent;
}

template <class T>
std::optional<T> Chan<T>::Recv() {
  std::optional<T> out;
  RecvCase<T> c(*this, &out);
  internal::Case* cases[] = {&c};
  internal::Run(cases, 1);
  return out;
}

template <class T>
void Chan<T>::Close() {
  std::lock_guard<std::mutex> lock(internal::Lock());
  if (closed_) return;
  closed_ = true;
  for (Receiver& r : receivers_) {
    if (r.w->done) continue;
    r.out->reset();
    r.w->done = true;
    r.w->fired = r.index;
  }
  for (Sender& s : senders_) {
    if (s.w->done) continue;
    *s.sent = false;
    s.w->done = true;
    s.w->fired = s.index;
  }
  receivers_.clear();
  senders_.clear();
  internal::WakeUp().notify_all();
}

}  // namespace vurn::chan
