#include "proc/ending.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <mutex>

namespace vurn::proc {
namespace {

// Written once, before the handler is installed; read by it. By signal
// number.
struct sigaction g_former[NSIG] = {};
int g_wake[2] = {-1, -1};
std::once_flag g_installed;

std::atomic<UndoStep> g_steps[kMaxUndoSteps] = {};

// The deferrals alive in the high half, the deferred signal in the low
// byte: one word, so that a signal is either deferred to a holder that
// will see it or acted on at once, never lost between the two.
constexpr uint64_t kOneDeferral = uint64_t{1} << 32;
std::atomic<uint64_t> g_deferral{0};

int Steps(int sig) {
  int status = -1;
  for (auto& slot : g_steps) {
    UndoStep step = slot.load();
    if (!step) break;
    int asked = step(sig);
    if (status < 0) status = asked;
  }
  return status;
}

// The signal's former course: the process ends there unless the former
// disposition was a handler of someone else's.
void TakeFormerCourse(int sig, bool in_handler) {
  sigaction(sig, &g_former[sig], nullptr);
  if (!in_handler) {
    // Raised on this thread, which must let it through.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
  // In the handler the signal is blocked: it is delivered as the handler
  // returns.
  raise(sig);
}

void End(int sig, bool in_handler) {
  int status = Steps(sig);
  if (status >= 0) _exit(status);
  TakeFormerCourse(sig, in_handler);
}

bool Defer(int sig) {
  uint64_t word = g_deferral.load();
  do {
    if (word < kOneDeferral) return false;
  } while (!g_deferral.compare_exchange_weak(word, (word & 0xff) ? word : word | sig));
  if ((word & 0xff) == 0) {
    ssize_t ignored = write(g_wake[1], "s", 1);
    (void)ignored;
  }
  return true;
}

void OnEndingSignal(int sig) {
  int saved_errno = errno;
  if (!Defer(sig)) End(sig, true);
  errno = saved_errno;
}

void Install() {
  if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
  struct sigaction sa = {};
  sa.sa_handler = OnEndingSignal;
  // No SA_RESTART: the thread checker runs a handler only once the
  // interrupted call returns, and a restarted read on a terminal never
  // may.
  sa.sa_flags = 0;
  sigemptyset(&sa.sa_mask);
  const std::vector<int> owned = EndingSignals();
  for (int sig : owned) sigaddset(&sa.sa_mask, sig);
  for (int sig : owned) {
    sigaction(sig, nullptr, &g_former[sig]);
    if (g_former[sig].sa_handler != SIG_IGN) sigaction(sig, &sa, nullptr);
  }
}

void InstallOnce() { std::call_once(g_installed, Install); }

struct StopPair {
  std::atomic<StopStep> before{nullptr};
  std::atomic<ResumeStep> after{nullptr};
};
StopPair g_stop_steps[kMaxUndoSteps];
std::mutex g_stops_mu;
int g_catches = 0;                                             // guarded by g_stops_mu
struct sigaction g_stop_former[std::size(kStopSignals)] = {};  // guarded by g_stops_mu

// In the handler, where every stop signal is blocked.
void StopBy(int sig) {
  struct sigaction dfl = {}, ours = {};
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, &ours);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  raise(sig);  // pending: delivered, and the process stopped, at the unblock
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  sigaction(sig, &ours, nullptr);
}

void OnStop(int sig) {
  int saved_errno = errno;
  size_t count = 0;
  for (auto& pair : g_stop_steps) {
    StopStep before = pair.before.load();
    if (!before) break;
    before(sig);
    ++count;
  }
  StopBy(sig);
  // A pair is whole before it counts: `after` is stored first.
  while (count > 0) g_stop_steps[--count].after.load()(sig, StopBy);
  errno = saved_errno;
}

}  // namespace

void AddStopSteps(StopStep before, ResumeStep after) {
  std::lock_guard<std::mutex> lock(g_stops_mu);
  for (auto& pair : g_stop_steps) {
    StopStep seen = pair.before.load();
    if (seen == before) return;
    if (!seen) {
      pair.after = after;
      pair.before = before;
      return;
    }
  }
}

void CatchStops() {
  std::lock_guard<std::mutex> lock(g_stops_mu);
  if (g_catches++ > 0) return;
  struct sigaction sa = {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  for (int sig : kStopSignals) sigaddset(&sa.sa_mask, sig);
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    sigaction(kStopSignals[i], nullptr, &g_stop_former[i]);
    if (g_stop_former[i].sa_handler != SIG_IGN) sigaction(kStopSignals[i], &sa, nullptr);
  }
}

void ReleaseStops() {
  std::lock_guard<std::mutex> lock(g_stops_mu);
  if (g_catches == 0 || --g_catches > 0) return;
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    sigaction(kStopSignals[i], &g_stop_former[i], nullptr);
  }
}

void AddUndoStep(UndoStep step) {
  InstallOnce();
  for (auto& slot : g_steps) {
    UndoStep seen = nullptr;
    if (slot.compare_exchange_strong(seen, step) || seen == step) return;
  }
}

void RunUndoSteps() { Steps(0); }

Deferral::Deferral() {
  InstallOnce();
  g_deferral.fetch_add(kOneDeferral);
}

Deferral::~Deferral() {
  uint64_t word = g_deferral.load();
  uint64_t next;
  do {
    next = word - kOneDeferral;
    if (next < kOneDeferral) next = 0;  // the last one takes the signal
  } while (!g_deferral.compare_exchange_weak(word, next));
  int sig = static_cast<int>(word & 0xff);
  if (next != 0 || sig == 0) return;
  // Should the process live on (a former handler of someone else's), the
  // next holder must not wake to an old signal.
  char byte;
  ssize_t ignored = read(g_wake[0], &byte, 1);
  (void)ignored;
  End(sig, false);
}

int Deferral::Pending() { return static_cast<int>(g_deferral.load() & 0xff); }

int Deferral::WakeFd() {
  InstallOnce();
  return g_wake[0];
}

std::vector<int> EndingSignals() {
  std::vector<int> out(std::begin(kEndingSignals), std::end(kEndingSignals));
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) out.push_back(sig);
  return out;
}

}  // namespace vurn::proc
