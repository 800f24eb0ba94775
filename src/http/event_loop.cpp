#include "http/event_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>

#include "http/curl_util.h"

namespace vurn::http {

Transport::Shared::~Shared() {
  for (CURL* h : idle_handles) curl_easy_cleanup(h);
  if (multi != nullptr) curl_multi_cleanup(multi);
  if (epoll >= 0) close(epoll);
  if (wake >= 0) close(wake);
}

void Transport::Shared::Touch(Transfer& t) {
  if (t.touched) return;
  t.touched = true;
  touched.push_back(t.shared_from_this());
}

void Transport::Shared::WakeTouched() {
  for (auto& t : touched) {
    t->touched = false;
    t->wakeup.Raise();
  }
  touched.clear();
}

void Transport::Shared::Wake() {
  uint64_t one = 1;
  // A full counter still wakes the loop: the write may fail, the wake-up not.
  [[maybe_unused]] ssize_t n = write(wake, &one, sizeof one);
}

void Transport::Shared::Add(const std::shared_ptr<Transfer>& t) {
  ++unfinished;
  bool first;
  {
    std::lock_guard<std::mutex> lock(mu);
    in_flight[t->request] = t;
    first = commands.empty();
    commands.push_back({Command::kAdd, t, nullptr});
  }
  if (first) Wake();
}

void Transport::Shared::Post(Command c) {
  bool first;
  {
    std::lock_guard<std::mutex> lock(mu);
    first = commands.empty();
    commands.push_back(std::move(c));
  }
  // A queue that was not empty has a wake-up on its way already: the loop
  // takes the whole queue after each one.
  if (first) Wake();
}

CURL* Transport::Shared::TakeHandle() {
  {
    std::lock_guard<std::mutex> lock(mu);
    if (!idle_handles.empty()) {
      CURL* h = idle_handles.back();
      idle_handles.pop_back();
      return h;
    }
  }
  return curl_easy_init();
}

void Transport::Shared::ReturnHandle(CURL* h) {
  curl_easy_reset(h);
  std::lock_guard<std::mutex> lock(mu);
  idle_handles.push_back(h);
}

void Transport::Shared::Forget(Transfer& t, CURL* easy) {
  if (easy != nullptr) curl_easy_reset(easy);
  std::lock_guard<std::mutex> lock(mu);
  if (easy != nullptr) idle_handles.push_back(easy);
  auto it = in_flight.find(t.request);
  if (it != in_flight.end() && it->second.lock().get() == &t) in_flight.erase(it);
}

Err RequestHeadTooLongError() {
  static const Err e = MakeError("the request's line and headers are longer than 1 MiB");
  return e;
}

Err CurlError(CURLcode code, const char* errbuf, bool in_head, bool sent, size_t request_head) {
  std::string_view text = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(code);
  // curl's own texts for its caps on a head say nothing of a head: its
  // buffers for the request and for one line of the answer refuse to grow
  // past 1 MiB and 100 KiB as if memory ran out. Before the request went
  // out, only the request's own size or memory can be the cause.
  if (in_head && code == CURLE_OUT_OF_MEMORY) {
    if (sent) return MakeError("a line of the answer's head is longer than 100 KiB");
    if (request_head >= kMaxRequestHead) return RequestHeadTooLongError();
    return MakeError("out of memory");
  }
  if (text.starts_with("Too large response headers")) {
    return MakeError("the answer's head is longer than 300 KiB");
  }
  return MakeError(std::string(text));
}

namespace {

bool Sent(const Transfer& t) {
  long bytes = 0;
  return curl_easy_getinfo(t.easy, CURLINFO_REQUEST_SIZE, &bytes) == CURLE_OK && bytes > 0;
}

// The request's line and headers as curl would send them, near enough.
size_t RequestHeadBytes(const Transfer& t) {
  size_t n = 0;
  char* url = nullptr;
  if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) {
    n += std::strlen(url);
  }
  for (const curl_slist* h = t.headers; h != nullptr; h = h->next) n += std::strlen(h->data) + 2;
  return n;
}

// An epoll entry's data: the socket, and in the high half what curl asked
// to wait for, so that what epoll reports reaches curl as its own poll would.
constexpr uint64_t kWakeEntry = UINT64_MAX;

int OnSocket(CURL* easy, curl_socket_t s, int what, void* arg, void* watched) {
  auto* shared = static_cast<Transport::Shared*>(arg);
  if (what == CURL_POLL_REMOVE) {
    epoll_ctl(shared->epoll, EPOLL_CTL_DEL, s, nullptr);
    shared->socket_owner.erase(s);
    return 0;
  }
  // curl calls this for every transfer that starts to use a socket.
  shared->socket_owner[s] = easy;
  epoll_event ev{};
  ev.events =
      ((what & CURL_POLL_IN) != 0 ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) != 0 ? EPOLLOUT : 0u);
  ev.data.u64 = static_cast<uint32_t>(s) | (static_cast<uint64_t>(what) << 32);
  if (watched != nullptr) {
    epoll_ctl(shared->epoll, EPOLL_CTL_MOD, s, &ev);
    return 0;
  }
  if (epoll_ctl(shared->epoll, EPOLL_CTL_ADD, s, &ev) != 0 && errno == EEXIST) {
    epoll_ctl(shared->epoll, EPOLL_CTL_MOD, s, &ev);
  }
  // curl keeps the mark with the socket until it removes it.
  curl_multi_assign(shared->multi, s, shared);
  return 0;
}

int OnTimer(CURLM*, long timeout_ms, void* arg) {
  auto* shared = static_cast<Transport::Shared*>(arg);
  if (timeout_ms < 0) {
    shared->timer.reset();
  } else {
    shared->timer = Clock::now() + std::chrono::milliseconds(timeout_ms);
  }
  return 0;
}

// What curl's own poll of the socket would have reported.
int SelectBits(const epoll_event& ev) {
  auto what = static_cast<int>(ev.data.u64 >> 32);
  int bits = 0;
  if ((what & CURL_POLL_IN) != 0 && (ev.events & (EPOLLIN | EPOLLERR | EPOLLHUP)) != 0) {
    bits |= CURL_CSELECT_IN;
  }
  if ((what & CURL_POLL_OUT) != 0) {
    if ((ev.events & EPOLLOUT) != 0) bits |= CURL_CSELECT_OUT;
    if ((ev.events & (EPOLLERR | EPOLLHUP)) != 0) bits |= CURL_CSELECT_ERR;
  }
  return bits;
}

// Ends a transfer on the event thread: detaches its handle and wakes the
// caller at the turn's end, with its head and body of the same turn, so an
// answer that arrives at once wakes it once. A transfer removed before its
// end closes its connection.
void Finish(Transport::Shared& shared, Transfer& t, Err err) {
  CURL* easy = nullptr;
  {
    std::lock_guard<std::mutex> lock(t.mu);
    if (t.done) return;
    t.done = true;
    --shared.unfinished;
    t.err = std::move(err);
    easy = t.easy;
    t.easy = nullptr;
  }
  shared.Touch(t);
  if (easy != nullptr) curl_multi_remove_handle(shared.multi, easy);
  shared.Forget(t, easy);
}

// The event thread's state between turns.
class Loop {
 public:
  explicit Loop(std::shared_ptr<Transport::Shared> shared) : shared_(std::move(shared)) {}

  void Run() {
    for (;;) {
      RunCommands();
      if (stopping_ && active_.empty()) {
        std::lock_guard<std::mutex> lock(shared_->mu);
        if (shared_->commands.empty()) return;
        continue;
      }
      Drive();
      Reap();
      int wait_ms = Watch();
      if (shared_->timer) {
        auto due = std::chrono::ceil<std::chrono::milliseconds>(*shared_->timer - Clock::now());
        wait_ms = std::clamp<int>(static_cast<int>(due.count()), 0, wait_ms);
      }
      shared_->WakeTouched();
      n_ready_ = epoll_wait(shared_->epoll, ready_, static_cast<int>(std::size(ready_)), wait_ms);
      if (n_ready_ < 0) n_ready_ = 0;  // a signal: look again
    }
  }

 private:
  // Takes the wake-up and the callers' commands and runs them.
  void RunCommands() {
    // The wake-up is taken before the commands: one posted after the take
    // raises it again for the next turn.
    for (int i = 0; i < n_ready_; ++i) {
      if (ready_[i].data.u64 != kWakeEntry) continue;
      uint64_t count;
      [[maybe_unused]] ssize_t n = read(shared_->wake, &count, sizeof count);
    }
    {
      std::lock_guard<std::mutex> lock(shared_->mu);
      batch_.swap(shared_->commands);
      stopping_ = shared_->stopping;
    }
    for (auto& c : batch_) RunCommand(c);
    // Cleared, not dropped: the two queues trade their memory turn by turn.
    batch_.clear();
    shared_->WakeTouched();
  }

  void RunCommand(Command& c) {
    Transfer& t = *c.transfer;
    switch (c.kind) {
      case Command::kAdd:
        if (curl_multi_add_handle(shared_->multi, t.easy) != CURLM_OK) {
          Finish(*shared_, t, MakeError("cannot start the transfer"));
        } else {
          t.last_active = Clock::now();
          active_[t.easy] = c.transfer;
        }
        break;
      case Command::kAbort: {
        CURL* easy = nullptr;
        {
          std::lock_guard<std::mutex> lock(t.mu);
          easy = t.easy;
        }
        Finish(*shared_, t, c.why);
        if (easy != nullptr) active_.erase(easy);
        break;
      }
      case Command::kUnpause:
        Unpause(t);
        break;
    }
  }

  // Resumes each direction the caller has made room or data for, and keeps
  // the other paused.
  static void Unpause(Transfer& t) {
    CURL* easy = nullptr;
    int mask = CURLPAUSE_CONT;
    {
      std::lock_guard<std::mutex> lock(t.mu);
      easy = t.done ? nullptr : t.easy;
      t.unpause_posted = false;
      if (t.down_paused && t.pending.size() - t.pending_off < kBufferLimit) {
        t.down_paused = false;
      } else if (t.down_paused) {
        mask &= ~CURLPAUSE_RECV_CONT;
        mask |= CURLPAUSE_RECV;
      }
      if (t.up_paused && (t.up_buf.size() > t.up_off || t.up_eof || t.up_err)) {
        t.up_paused = false;
      } else if (t.up_paused) {
        mask &= ~CURLPAUSE_SEND_CONT;
        mask |= CURLPAUSE_SEND;
      }
    }
    if (easy != nullptr) curl_easy_pause(easy, mask);
  }

  // Hands curl the sockets that moved, then its timers.
  void Drive() {
    int running = 0;
    for (int i = 0; i < n_ready_; ++i) {
      if (ready_[i].data.u64 == kWakeEntry) continue;
      auto fd = static_cast<curl_socket_t>(ready_[i].data.u64 & UINT32_MAX);
      // Bytes of a head line count as activity too, long before curl hands
      // the whole line over.
      if ((ready_[i].events & EPOLLIN) != 0) MarkActive(fd);
      curl_multi_socket_action(shared_->multi, fd, SelectBits(ready_[i]), &running);
    }
    n_ready_ = 0;
    // A new or resumed transfer sets the timer to now. curl sets it again
    // during the call when more are due; a bound keeps a clock that does not
    // move from holding the loop here.
    for (int i = 0; i < 4 && shared_->timer && Clock::now() >= *shared_->timer; ++i) {
      shared_->timer.reset();
      curl_multi_socket_action(shared_->multi, CURL_SOCKET_TIMEOUT, 0, &running);
    }
  }

  void MarkActive(curl_socket_t fd) {
    auto owner = shared_->socket_owner.find(fd);
    if (owner == shared_->socket_owner.end()) return;
    auto t = active_.find(owner->second);
    if (t != active_.end()) t->second->last_active = Clock::now();
  }

  // Ends the transfers curl has finished.
  void Reap() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(shared_->multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto it = active_.find(msg->easy_handle);
      if (it == active_.end()) continue;
      std::shared_ptr<Transfer> t = it->second;
      active_.erase(it);
      Err err;
      if (msg->data.result != CURLE_OK) {
        std::lock_guard<std::mutex> lock(t->mu);
        err = t->up_err ? t->up_err
                        : CurlError(msg->data.result, t->errbuf, !t->head.done, Sent(*t),
                                    RequestHeadBytes(*t));
        const CURLcode rc = msg->data.result;
        if (!t->up_err && !t->proxy_note.empty() &&
            (rc == CURLE_COULDNT_RESOLVE_PROXY || rc == CURLE_COULDNT_CONNECT ||
             rc == CURLE_PROXY)) {
          err = MakeError(ErrText(err) + " " + t->proxy_note);
        }
      }
      Finish(*shared_, *t, err);
    }
  }

  // The handshake and idle watchdogs: ends the transfers past a limit and
  // returns how long the loop may wait for the next one, in milliseconds.
  int Watch() {
    auto now = Clock::now();
    int wait_ms = active_.empty() ? 30000 : 1000;
    for (auto it = active_.begin(); it != active_.end();) {
      if (Err late = Overdue(*it->second, now, &wait_ms)) {
        auto keep = it->second;
        it = active_.erase(it);
        Finish(*shared_, *keep, late);
        continue;
      }
      ++it;
    }
    return wait_ms;
  }

  // The error of a transfer past its idle or handshake limit, or null with
  // `wait_ms` lowered to the time left until the nearer one.
  static Err Overdue(Transfer& t, Clock::time_point now, int* wait_ms) {
    auto lower = [&](Clock::time_point end) {
      auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
      *wait_ms = std::min<int>(*wait_ms, static_cast<int>(left_ms.count()) + 1);
    };
    if (t.idle_limit.count() > 0) {
      auto idle_end = t.last_active + t.idle_limit;
      if (now >= idle_end) {
        bool held;
        {
          std::lock_guard<std::mutex> lock(t.mu);
          held = t.down_paused || t.up_paused;
        }
        if (!held) {
          auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(t.idle_limit);
          return std::make_shared<IdleTimeoutError>(limit);
        }
        // Waiting on this side is not the peer's stall: the limit starts
        // again once the transfer goes on.
        t.last_active = now;
        idle_end = now + t.idle_limit;
      }
      lower(idle_end);
    }
    auto started = t.watch ? t.watch->Started() : std::nullopt;
    if (started && !t.watch->Done()) {
      auto deadline = *started + t.handshake_limit;
      if (now >= deadline) return ErrTLSHandshakeTimeout;
      lower(deadline);
    }
    return nullptr;
  }

  std::shared_ptr<Transport::Shared> shared_;
  std::map<CURL*, std::shared_ptr<Transfer>> active_;
  std::deque<Command> batch_;  // the commands of this turn
  epoll_event ready_[64];
  int n_ready_ = 0;
  bool stopping_ = false;
};

}  // namespace

bool Transport::Shared::Open() {
  multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, options.max_idle_connections);
  curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, OnSocket);
  curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, OnTimer);
  curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
  epoll = epoll_create1(EPOLL_CLOEXEC);
  wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll < 0 || wake < 0) return false;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeEntry;
  epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &ev);
  return true;
}

void EventLoop(std::shared_ptr<Transport::Shared> shared) { Loop(std::move(shared)).Run(); }

}  // namespace vurn::http
