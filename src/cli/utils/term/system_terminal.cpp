// The operating system's terminal. The held mode is the process's, so its
// state is process-wide: the signal owner's undo, stop and resume steps
// (proc/ending.h) read it and may only make async-signal-safe calls.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/thread.h"
#include "cli/utils/term/terminal.h"
#include "proc/ending.h"

namespace vurn::term {
namespace {

Err SysError(int err) { return MakeError(std::system_category().message(err)); }

// How a held mode changes the terminal's; plain edits of the record, so
// that the resume step can apply them again.
using Edit = void (*)(termios&);

// The held mode. Written under g_mode_mu while `armed` is false; the steps
// read the rest only once they see `armed`.
struct HeldMode {
  std::atomic<bool> armed{false};
  std::atomic<bool> exit_on_interrupt{false};
  std::atomic<Edit> edit{nullptr};
  int fd = -1;
  termios saved{};
};
HeldMode g_held;
std::mutex g_mode_mu;
const void* g_holder = nullptr;  // guarded by g_mode_mu

int RestoreOnEnd(int sig) {
  if (!g_held.armed.load()) return -1;
  tcsetattr(g_held.fd, TCSANOW, &g_held.saved);
  return sig == SIGINT && g_held.exit_on_interrupt.load() ? 0 : -1;
}

// A stop while a mode is held: the terminal as it was for the stop.
void PutBackForStop(int) {
  if (g_held.armed.load()) tcsetattr(g_held.fd, TCSANOW, &g_held.saved);
}

// On resuming, the held mode again on the terminal as it now is (the shell
// may have changed it meanwhile), without flushing what was typed.
void SetAgainOnResume(int, proc::StopAgain stop_again) {
  // Resumed in the background, setting the mode would stop us again by
  // SIGTTOU (blocked here, so it would not): wait for the foreground first.
  // A group no shell controls any more discards the stop: look again later.
  while (g_held.armed.load() && tcgetpgrp(g_held.fd) != getpgrp()) {
    stop_again(SIGTTOU);
    const timespec later = {0, 50'000'000};
    if (tcgetpgrp(g_held.fd) != getpgrp()) nanosleep(&later, nullptr);
  }
  Edit edit = g_held.edit.load();
  termios now{};
  if (g_held.armed.load() && edit && tcgetattr(g_held.fd, &now) == 0) {
    g_held.saved = now;
    edit(now);
    tcsetattr(g_held.fd, TCSANOW, &now);
  }
}

// Under g_mode_mu.
void Arm(const void* holder, int fd, const termios& saved, Interrupt on_interrupt, Edit edit) {
  proc::AddUndoStep(RestoreOnEnd);
  proc::AddStopSteps(PutBackForStop, SetAgainOnResume);
  g_held.fd = fd;
  g_held.saved = saved;
  g_held.exit_on_interrupt = on_interrupt == Interrupt::kExitSuccess;
  g_held.edit = edit;
  g_held.armed = true;
  proc::CatchStops();
  g_holder = holder;
}

// Under g_mode_mu.
void Disarm() {
  g_held.armed = false;
  proc::ReleaseStops();
  g_holder = nullptr;
}

// Window changes: the handler writes a byte into a pipe; one thread drains
// it and calls the watchers, so a burst of signals is one call.
struct Watchers {
  std::mutex mu;
  std::vector<std::function<void()>> calls;  // guarded by mu
};
std::mutex g_watch_mu;
std::shared_ptr<Watchers>* g_watchers = nullptr;  // guarded by g_watch_mu; never freed
std::atomic<int> g_winch_fd{-1};

extern "C" void OnWindowChange(int) {
  int saved_errno = errno;
  int fd = g_winch_fd.load();
  if (fd >= 0) {
    ssize_t ignored = write(fd, "w", 1);  // a full pipe already holds a call
    (void)ignored;
  }
  errno = saved_errno;
}

void WatchLoop(std::shared_ptr<Watchers> watchers, int fd) {
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) return;
    char buf[512];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    std::vector<std::function<void()>> calls;
    {
      std::lock_guard<std::mutex> lock(watchers->mu);
      calls = watchers->calls;
    }
    for (auto& call : calls) call();
  }
}

// Under g_watch_mu.
Err StartWatching() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return SysError(errno);
  auto watchers = std::make_shared<Watchers>();
  if (Err e = StartDetached([watchers, fd = fds[0]] { WatchLoop(watchers, fd); })) {
    close(fds[0]);
    close(fds[1]);
    return e;
  }
  g_winch_fd = fds[1];
  struct sigaction sa = {};
  sa.sa_handler = OnWindowChange;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);
  g_watchers = new std::shared_ptr<Watchers>(std::move(watchers));
  return nullptr;
}

class FdTerminal : public Terminal {
 public:
  FdTerminal(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {}
  ~FdTerminal() override { Restore(); }

  bool IsTerminal(Stream s) const override { return isatty(Fd(s)) == 1; }

  Result<WindowSize> Size(Stream s) const override {
    winsize ws{};
    if (ioctl(Fd(s), TIOCGWINSZ, &ws) != 0) return Fail(SysError(errno));
    return WindowSize{.rows = ws.ws_row, .cols = ws.ws_col};
  }

  Err MakeRaw(Interrupt on_interrupt) override {
    return Change(on_interrupt, [](termios& t) { cfmakeraw(&t); });
  }

  Err Restore() override {
    std::lock_guard<std::mutex> lock(g_mode_mu);
    if (g_holder != this) return nullptr;
    Err e = tcsetattr(in_, TCSANOW, &g_held.saved) == 0 ? nullptr : SysError(errno);
    Disarm();
    return e;
  }

  Err WatchWindow(std::function<void()> on_change) override {
    std::lock_guard<std::mutex> lock(g_watch_mu);
    if (!g_watchers) {
      if (Err e = StartWatching()) return e;
    }
    std::lock_guard<std::mutex> calls_lock((*g_watchers)->mu);
    (*g_watchers)->calls.push_back(std::move(on_change));
    return nullptr;
  }

 protected:
  // The wait is a poll, and the read only takes what is there: the thread
  // checker runs a signal's handler at once only inside the calls it knows
  // to block, and on entering one the handler of a signal it held back;
  // poll is such a call, read is not, and an ending signal that came just
  // before a read was held back for as long as the read waited for a line.
  // An inherited non-blocking descriptor waits here too.
  Result<std::optional<char>> ReadByte() override {
    for (;;) {
      // poll ignores a negative descriptor and would wait forever; its read
      // fails at once instead.
      pollfd p = {in_, POLLIN, 0};
      if (in_ >= 0 && poll(&p, 1, -1) < 0 && errno == EINTR) continue;
      char c;
      ssize_t n = read(in_, &c, 1);
      if (n == 1) return c;
      if (n == 0) return std::nullopt;
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return Fail(SysError(errno));
    }
  }

  Err EchoOff() override {
    return Change(Interrupt::kEndBySignal, [](termios& t) {
      t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL);
      t.c_lflag |= ICANON | ISIG;
      t.c_iflag |= ICRNL;
    });
  }

 private:
  int Fd(Stream s) const { return s == Stream::kInput ? in_ : out_; }

  Err Change(Interrupt on_interrupt, Edit edit) {
    std::lock_guard<std::mutex> lock(g_mode_mu);
    if (isatty(in_) != 1) return ErrNotTerminal;
    if (g_holder && g_holder != this) return MakeError("another terminal holds a mode");
    termios now{};
    if (tcgetattr(in_, &now) != 0) return SysError(errno);
    bool held = g_holder == this;
    if (held) {
      g_held.exit_on_interrupt = on_interrupt == Interrupt::kExitSuccess;
      g_held.edit = edit;
    } else {
      Arm(this, in_, now, on_interrupt, edit);
    }
    termios changed = now;
    edit(changed);
    if (tcsetattr(in_, TCSANOW, &changed) != 0) {
      Err e = SysError(errno);
      if (!held) Disarm();
      return e;
    }
    return nullptr;
  }

  const int in_;
  const int out_;
};

}  // namespace

void RestoreHeldMode() {
  if (g_held.armed.load()) tcsetattr(g_held.fd, TCSANOW, &g_held.saved);
}

std::shared_ptr<Terminal> SystemTerminal() {
  // Never destroyed: watcher threads and late signals may outlive main.
  static const auto* terminal =
      new std::shared_ptr<Terminal>(std::make_shared<FdTerminal>(STDIN_FILENO, STDOUT_FILENO));
  return *terminal;
}

std::shared_ptr<Terminal> NewTerminal(int in_fd, int out_fd) {
  return std::make_shared<FdTerminal>(in_fd, out_fd);
}

}  // namespace vurn::term
