// Internal to the transport: the event thread that drives every transfer of
// one transport through libcurl's socket interface, and what the callers
// share with it.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "http/transfer.h"
#include "http/transport.h"

namespace vurn::http {

// What a caller asks of the event thread.
struct Command {
  enum Kind { kAdd, kAbort, kUnpause } kind;
  std::shared_ptr<Transfer> transfer;
  Err why;
};

// Everything of one transport that the callers and its event thread share.
// Members marked "event thread only" are touched by that thread alone; the
// rest are guarded by `mu` or atomic. Not copyable.
struct Transport::Shared {
  Shared() = default;
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  ~Shared();

  // Sets up curl's multi handle, the epoll set and the eventfd; false when
  // the process is out of descriptors.
  bool Open();

  Err start_error;  // the event thread's, when it could not start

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
  std::optional<Clock::time_point> timer;
  // Event thread only: the handle that last began to wait on each socket,
  // so that whatever arrives on it counts as that transfer's activity.
  std::unordered_map<curl_socket_t, CURL*> socket_owner;
  std::atomic<int> unfinished{0};   // transfers added and not yet ended
  std::vector<CURL*> idle_handles;  // guarded by mu
  std::unordered_map<const Request*, std::weak_ptr<Transfer>> in_flight;  // guarded by mu
  // Event thread only. The callbacks of one turn of the loop (a head, its
  // body and often the end arrive in one read) wake the caller once, at the
  // turn's end, instead of once per callback.
  std::vector<std::shared_ptr<Transfer>> touched;

  // Event thread: marks `t` to be woken at this turn's end.
  void Touch(Transfer& t);
  void WakeTouched();
  // Any thread: wakes the loop.
  void Wake();
  // Makes `t` cancellable and hands it to the loop, under one lock: every
  // taking of `mu` is a chance for the loop and the callers to meet there.
  void Add(const std::shared_ptr<Transfer>& t);
  void Post(Command c);
  // An idle curl handle, or a new one; null when curl has no memory.
  CURL* TakeHandle();
  void ReturnHandle(CURL* h);
  // The end of `t` on the event thread: its handle back among the idle ones
  // (null: none), and `t` no longer cancellable, under one lock.
  void Forget(Transfer& t, CURL* easy);
};

// The event thread's body: runs until the transport is stopping and no
// transfer is left.
void EventLoop(std::shared_ptr<Transport::Shared> shared);

// The most curl sends as one request's line and headers.
inline constexpr size_t kMaxRequestHead = size_t{1} << 20;

// What a failed transfer ends with. `in_head`: the answer's head was still
// being read; `sent`: the request went out; `request_head`: the bytes of the
// request's line and headers.
Err CurlError(CURLcode code, const char* errbuf, bool in_head, bool sent, size_t request_head);

}  // namespace vurn::http
