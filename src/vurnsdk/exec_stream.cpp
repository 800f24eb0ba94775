#include "vurnsdk/exec_stream.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "base/thread.h"
#include "vurnsdk/stdcopy.h"

namespace vurn::vurnsdk {

namespace {

// The copiers' outcomes: room for both, so the one that ends second never
// blocks after its caller has gone.
class Outcomes {
 public:
  void Put(Err e) {
    std::lock_guard<std::mutex> lock(mu_);
    got_.push_back(std::move(e));
    cv_.notify_one();
  }
  Err TakeFirst() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return !got_.empty(); });
    return got_.front();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Err> got_;
};

// The input copier: the caller's bytes to the connection until their end.
Err CopyInput(http::Body& in, http::RawConn& conn, const std::function<void()>& renew) {
  std::vector<char> buf(32 * 1024);
  for (;;) {
    if (renew) renew();
    Result<size_t> n = in.Read(buf.data(), buf.size());
    if (!n) return n.error();
    if (*n == 0) return nullptr;
    if (Err e = conn.Write(std::string_view(buf.data(), *n))) return e;
  }
}

}  // namespace

Err CopyExecStream(std::shared_ptr<http::RawConn> conn, std::shared_ptr<http::Body> in,
                   std::shared_ptr<StreamWriter> out, std::shared_ptr<StreamWriter> err,
                   std::function<void()> renew) {
  auto outcomes = std::make_shared<Outcomes>();
  Err started = StartDetached([conn, outcomes, out = std::move(out), err = std::move(err), renew] {
    Result<int64_t> n = StdCopy(*out, *err, [&](char* b, size_t k) {
      Result<size_t> got = conn->Read(b, k);
      if (renew) renew();
      return got;
    });
    outcomes->Put(n ? nullptr : n.error());
  });
  if (started) return started;
  started = StartDetached(
      [conn, outcomes, in = std::move(in), renew] { outcomes->Put(CopyInput(*in, *conn, renew)); });
  // The output copier runs on: the first outcome is this one then.
  if (started) outcomes->Put(started);
  return outcomes->TakeFirst();
}

}  // namespace vurn::vurnsdk
