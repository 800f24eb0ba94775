/*
 * Hands bytes straight from writer to reader. Write publishes a view of its caller's data in the
 * shared PipeState, Read copies from that view and shrinks it, and Write returns once the view is
 * empty or an end closes. One mutex guards the state, and one condition variable serves both
 * sides, so a change wakes every waiter and each rechecks its own condition.
 */
#include "bytes/pipe.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace vurn::bytes {

constinit const NamedErr ErrClosedPipe("read/write on closed pipe");

struct PipeState {
  std::mutex mu;
  std::condition_variable changed;
  std::string_view pending;  // the unread rest of the write in progress
  bool writing = false;      // one write at a time
  bool read_closed = false;
  bool write_closed = false;
};

Pipe NewPipe() {
  auto p = std::make_shared<PipeState>();
  return Pipe{std::make_shared<PipeReader>(p), std::make_shared<PipeWriter>(p)};
}

Result<size_t> PipeReader::Read(char* buf, size_t n) {
  std::unique_lock<std::mutex> lock(p_->mu);
  p_->changed.wait(lock,
                   [&] { return p_->read_closed || p_->write_closed || !p_->pending.empty(); });
  if (p_->read_closed) return Fail(ErrClosedPipe);
  if (p_->pending.empty()) return size_t{0};
  if (n == 0) return size_t{0};
  size_t k = std::min(n, p_->pending.size());
  std::memcpy(buf, p_->pending.data(), k);
  p_->pending.remove_prefix(k);
  p_->changed.notify_all();
  return k;
}

void PipeReader::Close() {
  std::lock_guard<std::mutex> lock(p_->mu);
  p_->read_closed = true;
  p_->changed.notify_all();
}

Err PipeWriter::Write(std::string_view data) {
  std::unique_lock<std::mutex> lock(p_->mu);
  p_->changed.wait(lock, [&] { return p_->read_closed || p_->write_closed || !p_->writing; });
  if (p_->read_closed || p_->write_closed) return ErrClosedPipe;
  if (data.empty()) return nullptr;
  p_->writing = true;
  p_->pending = data;
  p_->changed.notify_all();
  p_->changed.wait(lock,
                   [&] { return p_->read_closed || p_->write_closed || p_->pending.empty(); });
  // Taken before the view is cleared: a write whose last byte was read succeeds even if an end
  // closed meanwhile.
  bool all = p_->pending.empty();
  // The view points into the caller's data, so it must be gone before Write returns.
  p_->pending = {};
  p_->writing = false;
  p_->changed.notify_all();
  return all ? nullptr : Err(ErrClosedPipe);
}

void PipeWriter::Close() {
  std::lock_guard<std::mutex> lock(p_->mu);
  p_->write_closed = true;
  p_->changed.notify_all();
}

}  // namespace vurn::bytes
