#include "http/transport.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <linux/futex.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ctype/ip.h"
#include "ctype/number.h"
#include "http/curl_util.h"

namespace vurn::http {

// Where a caller sleeps until the event thread has news for its transfer.
// A condition variable costs three futex calls a wait: the wait, the wake,
// and one more when the waiter unlocks the mutex it got back marked as
// contended. This costs the wait and the wake, the wake only while someone
// sleeps: one answer, one wake-up.
class Wakeup {
 public:
  // The count to give Wait: read it under the transfer's lock, once that
  // shows nothing to do yet.
  uint32_t Seen() const { return word_.load(std::memory_order_acquire) & ~kSleeping; }

  // Returns once Raise has been called after `seen` was read, at once if it
  // already was. Any number of threads may wait.
  void Wait(uint32_t seen) {
    uint32_t w = seen;
    while (!word_.compare_exchange_weak(w, seen | kSleeping, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
      if ((w & ~kSleeping) != seen) return;
      if (w == (seen | kSleeping)) break;  // another waiter marked it
    }
    // A signal or a spurious return only looks again.
    while ((word_.load(std::memory_order_acquire) & ~kSleeping) == seen) {
      syscall(SYS_futex, &word_, FUTEX_WAIT_PRIVATE, seen | kSleeping, nullptr, nullptr, 0);
    }
  }

  void Raise() {
    uint32_t old = word_.load(std::memory_order_relaxed);
    while (!word_.compare_exchange_weak(old, (old & ~kSleeping) + kStep, std::memory_order_acq_rel,
                                        std::memory_order_relaxed)) {
    }
    if ((old & kSleeping) != 0) {
      syscall(SYS_futex, &word_, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    }
  }

 private:
  static constexpr uint32_t kSleeping = 1;
  static constexpr uint32_t kStep = 2;
  std::atomic<uint32_t> word_{0};  // the count of Raise calls, doubled, | kSleeping
};

namespace {

using Clock = std::chrono::steady_clock;

// Past this much unread data the transfer pauses until the reader catches up.
constexpr size_t kBufferLimit = 64 * 1024;
// An upload's buffer: the caller refills it only once it has drained below
// half, so the two threads meet once per half a MiB, not once per read.
constexpr size_t kUploadLimit = 1024 * 1024;
constexpr size_t kUploadLowWater = kUploadLimit / 2;

constinit const NamedErr ErrBodyClosed("read on closed body");

std::atomic<int64_t> default_idle_ms{120000};

bool IsIpLiteral(const std::string& host) {
  // Whatever follows a "%" is dropped, on either family, so a zone never
  // sends a literal to the resolver.
  return ctype::ParseIp(std::string_view(host).substr(0, host.find('%'))).has_value();
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}


}  // namespace

std::string IdleTimeoutError::Text() const {
  if (limit.count() % 1000 == 0) {
    return fmt::format("nothing sent or received for {} s", limit.count() / 1000);
  }
  return fmt::format("nothing sent or received for {} ms", limit.count());
}

std::chrono::milliseconds DefaultIdleLimit() {
  return std::chrono::milliseconds(default_idle_ms.load());
}

void SetDefaultIdleLimit(std::chrono::milliseconds limit) { default_idle_ms.store(limit.count()); }

// One exchange. The caller's thread and the transport's event thread share
// it under `mu`; curl calls on its handle happen on the event thread only.
struct Transfer : std::enable_shared_from_this<Transfer> {
  std::shared_ptr<Transport::Shared> shared;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  curl_slist* resolve = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  const Request* request = nullptr;
  context::Ctx ctx;
  uint64_t ctx_callback = 0;
  std::shared_ptr<HandshakeWatch> watch;
  Clock::duration handshake_limit{};
  bool asked_gzip = false;
  // Event thread only: the last byte sent or received, and the limit after it.
  Clock::time_point last_active;
  Clock::duration idle_limit{};

  std::mutex mu;
  Wakeup wakeup;  // raised at the end of each event-thread turn that changed the below
  // Upload, filled by the caller's thread.
  bool has_upload = false;
  std::string up_buf;
  size_t up_off = 0;
  bool up_eof = false;
  Err up_err;
  bool up_paused = false;
  // The answer's head: its lines trimmed, each ended by "\n", in one
  // buffer, since the event thread writes it and the caller only parses it.
  std::string head;
  size_t head_lines = 0;
  bool head_done = false;
  // The answer's body.
  std::string pending;
  size_t pending_off = 0;
  bool down_paused = false;
  bool unpause_posted = false;
  // The end: `done` with `err` null for success.
  bool done = false;
  Err err;
  bool closed = false;
  // Event thread only: already among the transfers to wake at this turn's end.
  bool touched = false;

  ~Transfer() {
    if (ctx && ctx_callback != 0) ctx->RemoveOnDone(ctx_callback);
    curl_slist_free_all(headers);
    curl_slist_free_all(resolve);
  }
};

struct Command {
  enum Kind { kAdd, kAbort, kUnpause } kind;
  std::shared_ptr<Transfer> transfer;
  Err why;
};

struct Transport::Shared {
  TransportOptions options;
  std::mutex mu;
  std::deque<Command> commands;
  bool stopping = false;
  CURLM* multi = nullptr;
  // curl is driven by its socket interface: the loop waits on `epoll` for
  // the sockets curl names and for `wake`, an eventfd the callers raise, and
  // runs only the transfers whose socket moved. curl_multi_perform instead
  // looks at every transfer on every turn, one poll call each.
  int epoll = -1;
  int wake = -1;
  // Event thread only: when curl wants to be called for its timers.
  std::optional<std::chrono::steady_clock::time_point> timer;
  std::atomic<int> unfinished{0};   // transfers added and not yet ended
  std::vector<CURL*> idle_handles;  // guarded by mu
  std::unordered_map<const Request*, std::weak_ptr<Transfer>> in_flight;  // guarded by mu
  // Event thread only. The callbacks of one turn of the loop (a head, its
  // body and often the end arrive in one read) wake the caller once, at the
  // turn's end, instead of once per callback.
  std::vector<std::shared_ptr<Transfer>> touched;

  void Touch(Transfer& t) {
    if (t.touched) return;
    t.touched = true;
    touched.push_back(t.shared_from_this());
  }

  void WakeTouched() {
    for (auto& t : touched) {
      t->touched = false;
      t->wakeup.Raise();
    }
    touched.clear();
  }

  ~Shared() {
    for (CURL* h : idle_handles) curl_easy_cleanup(h);
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (epoll >= 0) close(epoll);
    if (wake >= 0) close(wake);
  }

  void Wake() {
    uint64_t one = 1;
    // A full counter still wakes the loop: the write may fail, the wake-up not.
    [[maybe_unused]] ssize_t n = write(wake, &one, sizeof one);
  }

  // Makes `t` cancellable and hands it to the loop, under one lock: every
  // taking of `mu` is a chance for the loop and the callers to meet there.
  void Add(const std::shared_ptr<Transfer>& t) {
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

  void Post(Command c) {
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

  CURL* TakeHandle() {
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

  void ReturnHandle(CURL* h) {
    curl_easy_reset(h);
    std::lock_guard<std::mutex> lock(mu);
    idle_handles.push_back(h);
  }

  // The end of `t` on the event thread: its handle back among the idle ones
  // (null: none), and `t` no longer cancellable, under one lock.
  void Forget(Transfer& t, CURL* easy) {
    if (easy != nullptr) curl_easy_reset(easy);
    std::lock_guard<std::mutex> lock(mu);
    if (easy != nullptr) idle_handles.push_back(easy);
    auto it = in_flight.find(t.request);
    if (it != in_flight.end() && it->second.lock().get() == &t) in_flight.erase(it);
  }
};

namespace {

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

size_t OnHeader(char* data, size_t size, size_t n, void* arg) {
  auto* t = static_cast<Transfer*>(arg);
  std::string_view line(data, size * n);
  t->last_active = Clock::now();
  std::lock_guard<std::mutex> lock(t->mu);
  if (t->head_done) return size * n;  // trailers
  if (line == "\r\n" || line == "\n") {
    // An interim 1xx head is followed by the real one.
    std::string_view status(t->head);
    status = status.substr(0, status.find('\n'));
    if (status.size() > 9 && status[9] == '1' && status.compare(9, 3, "101") != 0) {
      t->head.clear();
      t->head_lines = 0;
      return size * n;
    }
    t->head_done = true;
    t->shared->Touch(*t);
    return size * n;
  }
  if ((line.front() == ' ' || line.front() == '\t') && t->head_lines > 1) {
    t->head.back() = ' ';  // the folded line goes on the one before
  } else {
    ++t->head_lines;
  }
  t->head += Trim(line);
  t->head += '\n';
  return size * n;
}

size_t OnWrite(char* data, size_t size, size_t n, void* arg) {
  auto* t = static_cast<Transfer*>(arg);
  std::lock_guard<std::mutex> lock(t->mu);
  if (t->pending.size() - t->pending_off >= kBufferLimit) {
    t->down_paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (t->pending_off > 0 && t->pending_off == t->pending.size()) {
    t->pending.clear();
    t->pending_off = 0;
  }
  t->pending.append(data, size * n);
  t->last_active = Clock::now();
  t->shared->Touch(*t);
  return size * n;
}

size_t OnRead(char* buf, size_t size, size_t n, void* arg) {
  auto* t = static_cast<Transfer*>(arg);
  std::lock_guard<std::mutex> lock(t->mu);
  size_t avail = t->up_buf.size() - t->up_off;
  if (avail > 0) {
    size_t k = std::min(avail, size * n);
    std::memcpy(buf, t->up_buf.data() + t->up_off, k);
    t->up_off += k;
    t->last_active = Clock::now();
    if (t->up_off == t->up_buf.size()) {
      t->up_buf.clear();
      t->up_off = 0;
    }
    if (t->up_buf.size() - t->up_off < kUploadLowWater) t->shared->Touch(*t);
    return k;
  }
  if (t->up_err) return CURL_READFUNC_ABORT;
  if (t->up_eof) return 0;
  t->up_paused = true;
  t->shared->Touch(*t);
  return CURL_READFUNC_PAUSE;
}

CURLcode OnSslContext(CURL*, void* ssl_ctx, void* arg) {
  auto* t = static_cast<Transfer*>(arg);
  t->watch = WatchHandshake(static_cast<SSL_CTX*>(ssl_ctx));
  return CURLE_OK;
}

Err CurlError(CURLcode code, const char* errbuf) {
  std::string text = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(code);
  return MakeError(text);
}

// An epoll entry's data: the socket, and in the high half what curl asked
// to wait for, so that what epoll reports reaches curl as its own poll would.
constexpr uint64_t kWakeEntry = UINT64_MAX;

int OnSocket(CURL*, curl_socket_t s, int what, void* arg, void* watched) {
  auto* shared = static_cast<Transport::Shared*>(arg);
  if (what == CURL_POLL_REMOVE) {
    epoll_ctl(shared->epoll, EPOLL_CTL_DEL, s, nullptr);
    return 0;
  }
  epoll_event ev{};
  ev.events = ((what & CURL_POLL_IN) != 0 ? EPOLLIN : 0u) |
              ((what & CURL_POLL_OUT) != 0 ? EPOLLOUT : 0u);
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

void EventLoop(std::shared_ptr<Transport::Shared> shared) {
  std::map<CURL*, std::shared_ptr<Transfer>> active;
  epoll_event ready[64];
  int n_ready = 0;
  for (;;) {
    // The wake-up is taken before the commands: one posted after the take
    // raises it again for the next turn.
    for (int i = 0; i < n_ready; ++i) {
      if (ready[i].data.u64 != kWakeEntry) continue;
      uint64_t count;
      [[maybe_unused]] ssize_t n = read(shared->wake, &count, sizeof count);
    }
    std::deque<Command> commands;
    bool stopping;
    {
      std::lock_guard<std::mutex> lock(shared->mu);
      commands.swap(shared->commands);
      stopping = shared->stopping;
    }
    for (auto& c : commands) {
      Transfer& t = *c.transfer;
      switch (c.kind) {
        case Command::kAdd:
          if (curl_multi_add_handle(shared->multi, t.easy) != CURLM_OK) {
            Finish(*shared, t, MakeError("cannot start the transfer"));
          } else {
            t.last_active = Clock::now();
            active[t.easy] = c.transfer;
          }
          break;
        case Command::kAbort: {
          CURL* easy = nullptr;
          {
            std::lock_guard<std::mutex> lock(t.mu);
            easy = t.easy;
          }
          Finish(*shared, t, c.why);
          if (easy != nullptr) active.erase(easy);
          break;
        }
        case Command::kUnpause: {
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
          break;
        }
      }
    }
    shared->WakeTouched();
    if (stopping && active.empty()) {
      std::lock_guard<std::mutex> lock(shared->mu);
      if (shared->commands.empty()) return;
      continue;
    }
    int running = 0;
    for (int i = 0; i < n_ready; ++i) {
      if (ready[i].data.u64 == kWakeEntry) continue;
      auto fd = static_cast<curl_socket_t>(ready[i].data.u64 & UINT32_MAX);
      curl_multi_socket_action(shared->multi, fd, SelectBits(ready[i]), &running);
    }
    n_ready = 0;
    // A new or resumed transfer sets the timer to now. curl sets it again
    // during the call when more are due; a bound keeps a clock that does not
    // move from holding the loop here.
    for (int i = 0; i < 4 && shared->timer && Clock::now() >= *shared->timer; ++i) {
      shared->timer.reset();
      curl_multi_socket_action(shared->multi, CURL_SOCKET_TIMEOUT, 0, &running);
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(shared->multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto it = active.find(msg->easy_handle);
      if (it == active.end()) continue;
      std::shared_ptr<Transfer> t = it->second;
      active.erase(it);
      Err err;
      if (msg->data.result != CURLE_OK) {
        std::lock_guard<std::mutex> lock(t->mu);
        err = t->up_err ? t->up_err : CurlError(msg->data.result, t->errbuf);
      }
      Finish(*shared, *t, err);
    }
    // The handshake and idle watchdogs.
    auto now = Clock::now();
    int wait_ms = active.empty() ? 30000 : 1000;
    for (auto it = active.begin(); it != active.end();) {
      Transfer& t = *it->second;
      if (t.idle_limit.count() > 0) {
        auto idle_end = t.last_active + t.idle_limit;
        if (now >= idle_end) {
          bool held;
          {
            std::lock_guard<std::mutex> lock(t.mu);
            held = t.down_paused || t.up_paused;
          }
          if (!held) {
            auto keep = it->second;
            it = active.erase(it);
            auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(t.idle_limit);
            Finish(*shared, *keep, std::make_shared<IdleTimeoutError>(limit));
            continue;
          }
          // Waiting on this side is not the peer's stall: the limit starts
          // again once the transfer goes on.
          t.last_active = now;
          idle_end = now + t.idle_limit;
        }
        auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(idle_end - now);
        wait_ms = std::min<int>(wait_ms, static_cast<int>(left_ms.count()) + 1);
      }
      auto started = t.watch ? t.watch->Started() : std::nullopt;
      if (started && !t.watch->Done()) {
        auto deadline = *started + t.handshake_limit;
        if (now >= deadline) {
          auto keep = it->second;
          it = active.erase(it);
          Finish(*shared, *keep, ErrTLSHandshakeTimeout);
          continue;
        }
        auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        wait_ms = std::min<int>(wait_ms, static_cast<int>(left_ms.count()) + 1);
      }
      ++it;
    }
    if (shared->timer) {
      auto due = std::chrono::ceil<std::chrono::milliseconds>(*shared->timer - Clock::now());
      wait_ms = std::clamp<int>(static_cast<int>(due.count()), 0, wait_ms);
    }
    shared->WakeTouched();
    n_ready = epoll_wait(shared->epoll, ready, static_cast<int>(std::size(ready)), wait_ms);
    if (n_ready < 0) n_ready = 0;  // a signal: look again
  }
}

std::string JoinHeader(const std::string& name, const std::string& value) {
  // "Name;" is how libcurl sends a field with an empty value.
  return value.empty() ? name + ";" : name + ": " + value;
}

bool Append(curl_slist** list, const std::string& line) {
  curl_slist* next = curl_slist_append(*list, line.c_str());
  if (next == nullptr) return false;
  *list = next;
  return true;
}

Err Validate(const Request& req) {
  if (req.url.scheme != "http" && req.url.scheme != "https") {
    return MakeError(fmt::format("unsupported protocol scheme \"{}\"", req.url.scheme));
  }
  if (req.url.host.empty()) return MakeError("no Host in request URL");
  if (!IsToken(req.method)) return MakeError(fmt::format("invalid method \"{}\"", req.method));
  for (const auto& [name, values] : req.header.fields()) {
    if (!IsToken(name)) return MakeError(fmt::format("invalid header field name \"{}\"", name));
    for (const auto& v : values) {
      if (!IsValidFieldValue(v)) {
        return MakeError(fmt::format("invalid header field value for \"{}\"", name));
      }
    }
  }
  std::string host = req.HostHeader();
  if (!IsValidFieldValue(host) || host.find_first_of(" \t") != std::string::npos) {
    return MakeError("invalid Host header");
  }
  return nullptr;
}

// The fast dialer's answer for the host that will be dialled, as a pin for
// new connections; an empty answer clears an earlier pin.
void AddResolve(Transfer& t, const std::shared_ptr<HostResolver>& resolver, const Url& dialled) {
  if (!resolver) return;
  std::string name = dialled.Hostname();
  if (IsIpLiteral(name)) return;
  std::string port = std::to_string(dialled.PortOrDefault());
  std::string addr = resolver->ResolveHost(name);
  Append(&t.resolve, "-" + name + ":" + port);
  if (addr.empty() || addr == name) return;
  if (addr.find(':') != std::string::npos) addr = "[" + addr + "]";
  Append(&t.resolve, name + ":" + port + ":" + addr);
}

Err Configure(Transfer& t, Request& req, const TransportOptions& opt,
              const std::optional<Url>& proxy) {
  CURL* h = t.easy;
  curl_easy_setopt(h, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, req.url.String().c_str());
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opt.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, static_cast<long>(opt.keep_alive.count()));
  curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, static_cast<long>(opt.keep_alive.count()));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnWrite);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, proxy ? proxy->String().c_str() : "");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  ApplyTrust(h);
  if (req.url.scheme == "https") {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &t);
  }
  AddResolve(t, opt.resolver, proxy ? *proxy : req.url);
  if (t.resolve != nullptr) curl_easy_setopt(h, CURLOPT_RESOLVE, t.resolve);

  bool has_body = req.body != nullptr && req.content_length != 0;
  bool ok = true;
  for (const auto& [name, values] : req.header.fields()) {
    if (name == "Host" || name == "Content-Length" || name == "Transfer-Encoding") continue;
    for (const auto& v : values) ok = ok && Append(&t.headers, JoinHeader(name, v));
  }
  ok = ok && Append(&t.headers, JoinHeader("Host", req.HostHeader()));
  if (!req.header.Has("Accept")) ok = ok && Append(&t.headers, "Accept:");
  if (!req.header.Has("Expect")) ok = ok && Append(&t.headers, "Expect:");
  if (!has_body && (req.method == "POST" || req.method == "PUT" || req.method == "PATCH")) {
    ok = ok && Append(&t.headers, "Content-Length: 0");
  }
  if (!ok) return MakeError("out of memory");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, t.headers);

  if (!req.header.Has("Accept-Encoding") && !req.header.Has("Range") && req.method != "HEAD") {
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
    t.asked_gzip = true;
  }
  if (req.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (has_body) {
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(req.content_length));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(h, CURLOPT_READDATA, &t);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    t.has_upload = true;
  } else if (req.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }
  return nullptr;
}

// The caller's side of one answer body.
class CurlBody : public Body {
 public:
  explicit CurlBody(std::shared_ptr<Transfer> t) : t_(std::move(t)) {}
  ~CurlBody() override { Close(); }

  Result<size_t> Read(char* buf, size_t n) override {
    if (n == 0) return size_t{0};
    std::unique_lock<std::mutex> lock(t_->mu);
    if (t_->closed) return Fail(ErrBodyClosed);
    while (t_->pending_off == t_->pending.size() && !t_->done) {
      uint32_t seen = t_->wakeup.Seen();
      lock.unlock();
      t_->wakeup.Wait(seen);
      lock.lock();
    }
    size_t avail = t_->pending.size() - t_->pending_off;
    if (avail == 0) {
      if (t_->err) return Fail(t_->err);
      return size_t{0};
    }
    size_t k = std::min(n, avail);
    std::memcpy(buf, t_->pending.data() + t_->pending_off, k);
    t_->pending_off += k;
    bool unpause = false;
    if (t_->down_paused && !t_->unpause_posted && !t_->done &&
        t_->pending.size() - t_->pending_off < kBufferLimit) {
      t_->unpause_posted = true;
      unpause = true;
    }
    lock.unlock();
    if (unpause) t_->shared->Post({Command::kUnpause, t_, nullptr});
    return k;
  }

  void Close() override {
    bool abort = false;
    {
      std::lock_guard<std::mutex> lock(t_->mu);
      if (t_->closed) return;
      t_->closed = true;
      abort = !t_->done;
    }
    if (abort) t_->shared->Post({Command::kAbort, t_, ErrBodyClosed});
  }

 private:
  std::shared_ptr<Transfer> t_;
};

// Feeds the request body from the caller's thread until the answer's head
// (or the end) arrives.
void AwaitHead(const std::shared_ptr<Transfer>& tp, Request& req) {
  Transfer& t = *tp;
  std::unique_lock<std::mutex> lock(t.mu);
  std::vector<char> chunk;
  bool filling = false;
  for (;;) {
    if (t.head_done || t.done) return;
    size_t buffered = t.up_buf.size() - t.up_off;
    bool open = t.has_upload && !t.up_eof && !t.up_err;
    if (open && buffered < kUploadLowWater && !filling) {
      // The reader drains from the front and rarely to the end now: drop
      // what it has taken, so the buffer stays within its limit.
      t.up_buf.erase(0, t.up_off);
      t.up_off = 0;
      filling = true;
    }
    if (!open || buffered >= kUploadLimit) filling = false;
    if (!filling) {
      uint32_t seen = t.wakeup.Seen();
      lock.unlock();
      t.wakeup.Wait(seen);
      lock.lock();
      continue;
    }
    lock.unlock();
    if (chunk.empty()) chunk.resize(kBufferLimit);
    auto got = req.body->Read(chunk.data(), chunk.size());
    lock.lock();
    if (!got) {
      t.up_err = got.error();
    } else if (*got == 0) {
      t.up_eof = true;
    } else {
      t.up_buf.append(chunk.data(), *got);
    }
    if (t.up_paused && !t.unpause_posted && !t.done) {
      t.unpause_posted = true;
      lock.unlock();
      t.shared->Post({Command::kUnpause, tp, nullptr});
      lock.lock();
    }
  }
}

}  // namespace

Transport::Transport(TransportOptions options) : shared_(std::make_shared<Shared>()) {
  GlobalInit();
  shared_->options = std::move(options);
  shared_->multi = curl_multi_init();
  curl_multi_setopt(shared_->multi, CURLMOPT_MAXCONNECTS, shared_->options.max_idle_connections);
  curl_multi_setopt(shared_->multi, CURLMOPT_SOCKETFUNCTION, OnSocket);
  curl_multi_setopt(shared_->multi, CURLMOPT_SOCKETDATA, shared_.get());
  curl_multi_setopt(shared_->multi, CURLMOPT_TIMERFUNCTION, OnTimer);
  curl_multi_setopt(shared_->multi, CURLMOPT_TIMERDATA, shared_.get());
  shared_->epoll = epoll_create1(EPOLL_CLOEXEC);
  shared_->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Out of descriptors: every round trip fails instead, as one would that
  // could not open its socket.
  if (shared_->epoll < 0 || shared_->wake < 0) return;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeEntry;
  epoll_ctl(shared_->epoll, EPOLL_CTL_ADD, shared_->wake, &ev);
  loop_ = std::thread(EventLoop, shared_);
}

Transport::~Transport() {
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    shared_->stopping = true;
  }
  if (!loop_.joinable()) return;
  shared_->Wake();
  // With nothing in flight the loop ends at once; otherwise it lives on for
  // the answer bodies still being read.
  if (shared_->unfinished.load() == 0) {
    loop_.join();
  } else {
    loop_.detach();
  }
}

Result<Response> Transport::RoundTrip(Request& req) {
  if (Err e = Validate(req)) return Fail(e);
  if (req.ctx && req.ctx->Err()) return Fail(req.ctx->Err());
  std::optional<Url> proxy;
  if (shared_->options.proxy) {
    auto p = shared_->options.proxy(req.url);
    if (!p) return Fail(p.error());
    proxy = std::move(*p);
  }
  if (!loop_.joinable()) return Fail(MakeError("cannot start the transfer"));
  auto t = std::make_shared<Transfer>();
  t->shared = shared_;
  t->request = &req;
  t->ctx = req.ctx;
  t->handshake_limit = shared_->options.tls_handshake_timeout;
  t->idle_limit = shared_->options.idle_limit;
  t->easy = shared_->TakeHandle();
  if (t->easy == nullptr) return Fail(MakeError("cannot start the transfer"));
  if (Err e = Configure(*t, req, shared_->options, proxy)) {
    shared_->ReturnHandle(t->easy);
    t->easy = nullptr;
    return Fail(e);
  }
  shared_->Add(t);
  if (t->ctx && t->ctx->CanEnd()) {
    std::weak_ptr<Transfer> weak = t;
    uint64_t id = t->ctx->OnDone([weak] {
      if (auto s = weak.lock()) s->shared->Post({Command::kAbort, s, s->ctx->Err()});
    });
    std::lock_guard<std::mutex> lock(t->mu);
    t->ctx_callback = id;
  }
  AwaitHead(t, req);

  std::unique_lock<std::mutex> lock(t->mu);
  if (!t->head_done) {
    if (t->err) return Fail(t->err);
    return Fail(MakeError("the server closed the connection without an answer"));
  }
  Response resp;
  resp.url = req.url;
  std::string_view rest(t->head);
  auto next_line = [&rest] {
    size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    return line;
  };
  std::string_view status_line = next_line();
  size_t sp = status_line.find(' ');
  if (sp == std::string::npos) return Fail(MakeError("malformed answer: no status line"));
  resp.proto = status_line.substr(0, sp);
  resp.status = Trim(status_line.substr(sp + 1));
  std::string_view code(resp.status);
  auto status_code = ctype::ParseInt64(code.substr(0, code.find(' ')));
  resp.status_code = status_code && *status_code >= 0 && *status_code <= INT_MAX
                         ? static_cast<int>(*status_code)
                         : 0;
  while (!rest.empty()) {
    std::string_view line = next_line();
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    resp.header.Add(Trim(line.substr(0, colon)), std::string(Trim(line.substr(colon + 1))));
  }
  std::string length = resp.header.Get("Content-Length");
  if (!length.empty() && length.find_first_not_of("0123456789") == std::string::npos &&
      length.size() < 19) {
    resp.content_length = *ctype::ParseInt64(length);
  }
  if (t->asked_gzip && resp.header.Has("Content-Encoding")) {
    resp.header.Del("Content-Encoding");
    resp.header.Del("Content-Length");
    resp.content_length = -1;
  }
  lock.unlock();
  resp.body = std::make_shared<CurlBody>(t);
  return resp;
}

void Transport::CancelRequest(const Request& req) {
  std::shared_ptr<Transfer> t;
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    auto it = shared_->in_flight.find(&req);
    if (it != shared_->in_flight.end()) t = it->second.lock();
  }
  if (t) shared_->Post({Command::kAbort, t, ErrRequestCanceled});
}

std::shared_ptr<Transport> DefaultTransport() {
  static auto* transport = [] {
    TransportOptions options;
    options.proxy = ProxyFromEnvironment();
    return new std::shared_ptr<Transport>(std::make_shared<Transport>(std::move(options)));
  }();
  return *transport;
}

}  // namespace vurn::http
