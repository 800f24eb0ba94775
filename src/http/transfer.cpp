/*
 * Moves one exchange's bytes between curl's callbacks and the caller's thread through buffers
 * guarded by the transfer's `mu`. On the way up, AwaitHead fills `up_buf` from the request body
 * and OnRead drains it; on the way down, OnHeader gathers the head for ParseHead, and OnWrite
 * fills `pending`, which CurlBody empties. A side that finds its buffer empty or full sleeps in
 * Wakeup or pauses curl, and the other side ends that with Touch or a posted kUnpause. AwaitHead
 * comes first, then ParseHead, then reads of the body.
 */
#include "http/transfer.h"

#include <linux/futex.h>
#include <openssl/ssl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "ctype/number.h"
#include "http/curl_util.h"
#include "http/event_loop.h"

namespace vurn::http {

namespace {

// Serves twice: the error of a Read after Close, and the reason handed to the event thread when
// Close aborts.
constinit const NamedErr ErrBodyClosed("read on closed body");

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

// A condition variable costs three futex calls a wait: the wait, the wake,
// and one more when the waiter unlocks the mutex it got back marked as
// contended. This costs the wait and the wake, the wake only while someone
// sleeps: one answer, one wake-up. std::atomic's wait makes the same futex
// calls (640-665 for 320 lookups against 653-674 here) but first spins and
// yields: 1284 sched_yield calls against none, and in bench/services.py at
// N=1000, paired, 0.398-0.478 ms of CPU an item against 0.380-0.442.
void Wakeup::Wait(uint32_t seen) {
  uint32_t w = seen;
  // The low bit marks a sleeper and the rest counts, so with `seen` 4 the word becomes 5; Raise
  // then stores 6, and the loop below sees 6 instead of 4 and ends.
  while (!word_.compare_exchange_weak(w, seen | kSleeping, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
    if ((w & ~kSleeping) != seen) return;
    if (w == (seen | kSleeping)) break;  // another waiter marked it
  }
  // A signal or a spurious return only looks again.
  while ((word_.load(std::memory_order_acquire) & ~kSleeping) == seen) {
    // The kernel sleeps only while the word still equals this value, so a Raise that slips in
    // after the check above is not missed.
    syscall(SYS_futex, &word_, FUTEX_WAIT_PRIVATE, seen | kSleeping, nullptr, nullptr, 0);
  }
}

void Wakeup::Raise() {
  uint32_t old = word_.load(std::memory_order_relaxed);
  while (!word_.compare_exchange_weak(old, (old & ~kSleeping) + kStep, std::memory_order_acq_rel,
                                      std::memory_order_relaxed)) {
  }
  // `old` is the value just replaced. Its exchange also cleared the mark, so further raises make
  // no system call until somebody sleeps again.
  if ((old & kSleeping) != 0) {
    syscall(SYS_futex, &word_, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  }
}

bool AddHeadLine(AnswerHead& head, std::string_view line) {
  if (head.done || line.empty()) return false;
  if (line == "\r\n" || line == "\n") {
    // An interim 1xx head is followed by the real one.
    std::string_view status(head.text);
    status = status.substr(0, status.find('\n'));
    // In "HTTP/1.1 100 Continue" offset 9 is the first digit of the code. A 101 is kept as final,
    // since no other head follows it.
    if (status.size() > 9 && status[9] == '1' && status.compare(9, 3, "101") != 0) {
      head.text.clear();
      head.lines = 0;
      return false;
    }
    head.done = true;
    return true;
  }
  // The first line after the status line is never joined, even when it starts with a blank, so the
  // status line stays intact. Otherwise "A: x" and " y" become "A: x y".
  if ((line.front() == ' ' || line.front() == '\t') && head.lines > 1) {
    head.text.back() = ' ';  // the folded line goes on the one before
  } else {
    ++head.lines;
  }
  head.text += Trim(line);
  head.text += '\n';
  return false;
}

Err ParseHead(std::string_view rest, Response& resp) {
  auto next_line = [&rest] {
    size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    return line;
  };
  std::string_view status_line = next_line();
  size_t sp = status_line.find(' ');
  if (sp == std::string::npos) return MakeError("malformed answer: no status line");
  resp.proto = status_line.substr(0, sp);
  resp.status = Trim(status_line.substr(sp + 1));
  std::string_view code(resp.status);
  auto status_code = ctype::ParseInt64(code.substr(0, code.find(' ')));
  // A code that is no number or does not fit an int gives 0 and no error; the text stays in
  // `status`.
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
  // At most 18 digits pass, which fit an int64, so the parse below can be dereferenced unchecked.
  // Any other length leaves `content_length` as it was.
  if (!length.empty() && length.find_first_not_of("0123456789") == std::string::npos &&
      length.size() < 19) {
    resp.content_length = *ctype::ParseInt64(length);
  }
  return nullptr;
}

// libcurl does not copy these lists, so they must live until the handle is done with them.
Transfer::~Transfer() {
  if (ctx && ctx_callback != 0) ctx->RemoveOnDone(ctx_callback);
  curl_slist_free_all(headers);
  curl_slist_free_all(resolve);
}

size_t OnHeader(char* data, size_t size, size_t n, void* arg) {
  auto* t = static_cast<Transfer*>(arg);
  t->last_active = Clock::now();
  std::lock_guard<std::mutex> lock(t->mu);
  // Trailers come after a done head and are dropped.
  if (AddHeadLine(t->head, std::string_view(data, size * n))) t->shared->Touch(*t);
  return size * n;
}

size_t OnWrite(char* data, size_t size, size_t n, void* arg) {
  auto* t = static_cast<Transfer*>(arg);
  std::lock_guard<std::mutex> lock(t->mu);
  // Checked before appending, so the buffer may pass the limit by one write: 65535 unread bytes
  // still accept 16384 more. Curl delivers the refused data again after the unpause.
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
  // Reached only with the buffer empty, so bytes read before the error or the end are sent first.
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

namespace {

class CurlBody : public Body {
 public:
  explicit CurlBody(std::shared_ptr<Transfer> t) : t_(std::move(t)) {}
  ~CurlBody() override { Close(); }

  Result<size_t> Read(char* buf, size_t n) override {
    if (n == 0) return size_t{0};
    std::unique_lock<std::mutex> lock(t_->mu);
    if (t_->closed) return Fail(ErrBodyClosed);
    // `seen` is read before the lock is dropped, so news arriving between the unlock and the wait
    // makes Wait return at once.
    while (t_->pending_off == t_->pending.size() && !t_->done) {
      uint32_t seen = t_->wakeup.Seen();
      lock.unlock();
      t_->wakeup.Wait(seen);
      lock.lock();
    }
    size_t avail = t_->pending.size() - t_->pending_off;
    if (avail == 0) {
      // A failed transfer still yields the bytes it had buffered; the error comes after them.
      if (t_->err) return Fail(t_->err);
      return size_t{0};
    }
    size_t k = std::min(n, avail);
    std::memcpy(buf, t_->pending.data() + t_->pending_off, k);
    t_->pending_off += k;
    bool unpause = false;
    // With 70000 bytes unread, a read of 8000 leaves 62000, under the limit of 65536, and resumes
    // curl. `unpause_posted` keeps later reads from posting again.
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
      // The destructor closes too, so a second call must do nothing.
      if (t_->closed) return;
      t_->closed = true;
      abort = !t_->done;
    }
    if (abort) t_->shared->Post({Command::kAbort, t_, ErrBodyClosed});
  }

 private:
  std::shared_ptr<Transfer> t_;
};

}  // namespace

std::shared_ptr<Body> NewCurlBody(std::shared_ptr<Transfer> t) {
  return std::make_shared<CurlBody>(std::move(t));
}

void AwaitHead(const std::shared_ptr<Transfer>& tp, Request& req) {
  Transfer& t = *tp;
  std::unique_lock<std::mutex> lock(t.mu);
  std::vector<char> chunk;
  bool filling = false;
  for (;;) {
    // An answer may come before the upload is complete; the rest of the request body is then not
    // read here.
    if (t.head.done || t.done) return;
    size_t buffered = t.up_buf.size() - t.up_off;
    bool open = t.has_upload && !t.up_eof && !t.up_err;
    if (open && buffered < kUploadLowWater && !filling) {
      // The reader drains from the front and rarely to the end now: drop
      // what it has taken, so the buffer stays within its limit.
      t.up_buf.erase(0, t.up_off);
      t.up_off = 0;
      filling = true;
    }
    // Filling starts below half and goes on to the limit: from empty, 16 full chunks of 64 KiB
    // reach 1 MiB.
    if (!open || buffered >= kUploadLimit) filling = false;
    if (!filling) {
      uint32_t seen = t.wakeup.Seen();
      lock.unlock();
      t.wakeup.Wait(seen);
      lock.lock();
      continue;
    }
    // The body's Read may block, so it runs unlocked and the callbacks can go on meanwhile.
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
    // Needed after data, end and error alike: a paused curl does not call OnRead again by itself,
    // so it would never learn of any of them.
    if (t.up_paused && !t.unpause_posted && !t.done) {
      t.unpause_posted = true;
      lock.unlock();
      t.shared->Post({Command::kUnpause, tp, nullptr});
      lock.lock();
    }
  }
}

}  // namespace vurn::http
