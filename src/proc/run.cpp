#include "proc/run.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "ctype/number.h"
#include "proc/ending.h"

extern char** environ;

namespace vurn::proc {
namespace {

using Clock = std::chrono::steady_clock;

// Runs share it; a run in a group of its own holds it alone.
std::shared_mutex g_runs;

// The programs of the runs under way, for a process that ends at once
// (RunUndoSteps): a process id, or a group's as its negative. Unreaped
// while held, so the id names no other process.
constexpr int kHeldSlots = 16;
std::atomic<pid_t> g_held[kHeldSlots] = {};

int KillHeld(int) {
  for (const auto& held : g_held) {
    if (pid_t id = held.load(); id != 0) kill(id, SIGKILL);
  }
  return -1;
}

class Held {
 public:
  explicit Held(pid_t id) {
    AddUndoStep(KillHeld);
    for (int i = 0; i < kHeldSlots; ++i) {
      pid_t free = 0;
      if (g_held[i].compare_exchange_strong(free, id)) {
        slot_ = i;
        return;
      }
    }
  }
  ~Held() {
    if (slot_ >= 0) g_held[slot_] = 0;
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  int slot_ = -1;
};

struct Fd {
  int fd = -1;
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

bool Pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.fd = fds[0];
  write_end.fd = fds[1];
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  return true;
}

// The processes whose parent is this process, zombies included, in order.
std::vector<pid_t> Children() {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  const pid_t self = getpid();
  while (dirent* e = readdir(d)) {
    auto pid = ctype::ParseInt64(e->d_name);
    if (!pid || *pid <= 0) continue;
    int fd = openat(dirfd(d), (std::string(e->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    // "pid (name) state ppid ...": the name may hold blanks and ")".
    std::string_view stat(buf, n > 0 ? static_cast<size_t>(n) : 0);
    size_t paren = stat.rfind(')');
    if (paren == stat.npos || paren + 4 > stat.size()) continue;
    std::string_view rest = stat.substr(paren + 4);
    auto ppid = ctype::ParseInt64(rest.substr(0, rest.find(' ')));
    if (ppid && *ppid == self) out.push_back(static_cast<pid_t>(*pid));
  }
  closedir(d);
  std::stable_sort(out.begin(), out.end());
  return out;
}

void Reap(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The processes of one run: the program, and in a group of its own every
// child of this process that was not there before. The destructor kills
// and reaps them as the header says.
class Processes {
 public:
  explicit Processes(bool own_group) : own_group_(own_group) {
    if (!own_group_) return;
    prctl(PR_GET_CHILD_SUBREAPER, &was_subreaper_);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    before_ = Children();
  }
  ~Processes() {
    // The leader's zombie keeps its group's id ours.
    if (leader_ > 0 && (own_group_ || !status_)) kill(own_group_ ? -leader_ : leader_, SIGKILL);
    if (own_group_ && leader_ > 0 && !status_) {
      // Its children come to us only once it has ended. No test fails
      // without this wait: a killed leader has in practice ended by the
      // time the children are listed, but nothing promises it, and a child
      // not yet handed over would be missed by the sweep.
      siginfo_t info{};
      while (waitid(P_PID, static_cast<id_t>(leader_), &info, WEXITED | WNOWAIT) != 0 &&
             errno == EINTR) {
      }
    }
    if (own_group_) {
      // Killing one may hand us its children: look again until none is left.
      for (std::vector<pid_t> left = Others(); !left.empty(); left = Others()) {
        for (pid_t pid : left) kill(pid, SIGKILL);
        for (pid_t pid : left) Reap(pid);
      }
    }
    held_.reset();
    if (leader_ > 0) Reap(leader_);
    for (auto& [pid, fd] : pidfds_) close(fd);
    if (own_group_) prctl(PR_SET_CHILD_SUBREAPER, was_subreaper_);
  }
  Processes(const Processes&) = delete;
  Processes& operator=(const Processes&) = delete;

  void SetLeader(pid_t pid) {
    leader_ = pid;
    held_.emplace(own_group_ ? -pid : pid);
  }
  pid_t leader() const { return leader_; }
  // The program's wait status once it has ended; it stays unreaped until
  // the end, so that its id names no other process or group meanwhile.
  const std::optional<int>& status() const { return status_; }

  // What still runs besides the program (own group only), and the
  // descriptors to wait on for the ends of all that runs: false in `seen`
  // for one that cannot be waited on that way.
  std::vector<pid_t> Live(std::vector<pollfd>& fds, bool& seen) {
    std::vector<pid_t> live;
    if (!status_) live.push_back(leader_);
    if (own_group_) {
      for (pid_t pid : Others()) live.push_back(pid);
    }
    seen = true;
    for (pid_t pid : live) {
      int fd = PidFd(pid);
      if (fd < 0) seen = false;
      if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    }
    return live;
  }

  // Takes the status of every process in `live` that has ended; the
  // others are reaped.
  void Collect(const std::vector<pid_t>& live) {
    for (pid_t pid : live) {
      siginfo_t info{};
      int flags = WEXITED | WNOHANG | (pid == leader_ ? WNOWAIT : 0);
      if (waitid(P_PID, static_cast<id_t>(pid), &info, flags) != 0 || info.si_pid != pid) continue;
      if (pid == leader_) {
        status_ = info.si_code == CLD_EXITED ? info.si_status << 8 : info.si_status & 0x7f;
      }
      if (auto it = pidfds_.find(pid); it != pidfds_.end()) {
        close(it->second);
        pidfds_.erase(it);
      }
    }
  }

 private:
  std::vector<pid_t> Others() const {
    std::vector<pid_t> ours;
    for (pid_t pid : Children()) {
      if (pid != leader_ && !std::binary_search(before_.begin(), before_.end(), pid)) {
        ours.push_back(pid);
      }
    }
    return ours;
  }
  int PidFd(pid_t pid) {
    auto it = pidfds_.find(pid);
    if (it != pidfds_.end()) return it->second;
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) pidfds_[pid] = fd;
    return fd;
  }

  const bool own_group_;
  int was_subreaper_ = 0;
  std::vector<pid_t> before_;
  pid_t leader_ = -1;
  std::optional<int> status_;
  std::map<pid_t, int> pidfds_;
  std::optional<Held> held_;
};

// SIGPIPE kept from this thread while it lives, and dropped if it came.
class NoPipeSignal {
 public:
  NoPipeSignal() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~NoPipeSignal() {
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      timespec now{};
      sigtimedwait(&pipe_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  NoPipeSignal(const NoPipeSignal&) = delete;
  NoPipeSignal& operator=(const NoPipeSignal&) = delete;
  const sigset_t& before() const { return before_; }

 private:
  sigset_t pipe_;
  sigset_t before_;
  bool was_pending_ = false;
};

// Reads what `fd` has now into `out` up to `limit`, dropping the rest;
// closes it at its end.
void ReadSome(Fd& fd, std::string& out, size_t limit) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {
      fd.Close();
      return;
    }
    size_t keep = std::min(static_cast<size_t>(n), limit - std::min(limit, out.size()));
    out.append(buf, keep);
  }
}

// Writes what `fd` takes now; closes it once all is written or the
// program stops reading.
void WriteSome(Fd& fd, const std::string& input, size_t& off) {
  while (off < input.size()) {
    ssize_t n = write(fd.fd, input.data() + off, input.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n < 0) break;
    off += static_cast<size_t>(n);
  }
  fd.Close();
}

// The signals a program starts with at their default whatever this
// process does with them: ignored here (a closed pipe and a file-size limit
// are errors of ours), they would stay ignored across exec.
constexpr int kDefaultInChild[] = {SIGPIPE, SIGXFSZ};

struct ChildEnds {
  int in = -1;  // -1: /dev/null
  int out = -1;
  bool keep_stderr = false;
};

// Starts the program as posix_spawn would, but forked, so that it gets a
// parent-death signal: posix_spawn offers none, and it must be set between
// fork and exec. It fires when the thread that forked ends, which is the
// run's own thread, waiting for it. The child makes only async-signal-safe
// calls. 0 and the child's id in `pid`, or the errno of what failed.
int ForkExec(const Program& p, char* const* argv, char* const* envp, const ChildEnds& ends,
             const sigset_t& mask, pid_t* pid) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  sigset_t all, before;
  sigfillset(&all);
  // No handler of ours may run in the child before exec.
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    auto fail = [&] {
      int err = errno;
      (void)!write(report[1], &err, sizeof err);
      _exit(127);
    };
    for (int sig = 1; sig < NSIG; ++sig) {
      struct sigaction sa {};
      if (sigaction(sig, nullptr, &sa) != 0) continue;
      const bool forced = std::find(std::begin(kDefaultInChild), std::end(kDefaultInChild), sig) !=
                          std::end(kDefaultInChild);
      if (forced || (sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN)) {
        sa = {};
        sa.sa_handler = SIG_DFL;
        sigaction(sig, &sa, nullptr);
      }
    }
    if (p.own_group && setpgid(0, 0) != 0) fail();
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
    // The parent may have ended before the prctl.
    if (getppid() != parent) _exit(127);
    int in = ends.in >= 0 ? ends.in : open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in < 0 || dup2(in, 0) < 0 || dup2(ends.out, 1) < 0) fail();
    if (!ends.keep_stderr) {
      int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null < 0 || dup2(null, 2) < 0) fail();
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (p.path.find('/') != std::string::npos) {
      execve(p.path.c_str(), argv, envp);
    } else {
      execvpe(p.path.c_str(), argv, envp);
    }
    fail();
  }
  const int fork_err = child < 0 ? errno : 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  close(report[1]);
  if (fork_err != 0) {
    close(report[0]);
    return fork_err;
  }
  int err = 0;
  ssize_t n;
  while ((n = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    Reap(child);
    return err;
  }
  *pid = child;
  return 0;
}

int MillisUntil(Clock::time_point at) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, 1 << 30));
}

}  // namespace

Result<Ran> Run(const Program& p) {
  Fd out_read, out_write, in_read, in_write;
  if (!Pipe(out_read, out_write)) return Fail(MakeError(std::strerror(errno)));
  if (p.input && !Pipe(in_read, in_write)) return Fail(MakeError(std::strerror(errno)));
  // The child's ends block, as a program expects.
  fcntl(out_write.fd, F_SETFL, 0);
  if (p.input) fcntl(in_read.fd, F_SETFL, 0);

  NoPipeSignal no_pipe_signal;
  std::string name = p.name.empty() ? p.path : p.name;
  std::vector<char*> argv = {name.data()};
  std::vector<std::string> args = p.args;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copy = p.env.value_or(std::vector<std::string>{});
  std::vector<char*> envp;
  for (auto& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::unique_lock<std::shared_mutex> alone(g_runs, std::defer_lock);
  std::shared_lock<std::shared_mutex> beside(g_runs, std::defer_lock);
  if (p.own_group) {
    alone.lock();
  } else {
    beside.lock();
  }
  // From before the program exists until all of it is reaped, an ending
  // signal is the run's to act on: the loop ends, the destructor of
  // `procs` kills and sweeps as at the limit, and the process ends as the
  // deferral does.
  Deferral deferral;
  Processes procs(p.own_group);
  pid_t pid = -1;
  char* const* env = p.env ? envp.data() : environ;
  const int rc =
      ForkExec(p, argv.data(), env,
               {.in = p.input ? in_read.fd : -1, .out = out_write.fd, .keep_stderr = p.keep_stderr},
               no_pipe_signal.before(), &pid);
  if (rc == 0) procs.SetLeader(pid);
  out_write.Close();
  in_read.Close();
  if (rc != 0) return Fail(MakeError(std::strerror(rc)));

  Ran ran;
  size_t written = 0;
  if (p.input && p.input->empty()) in_write.Close();
  const auto started = Clock::now();
  std::optional<Clock::time_point> ended_at;
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({Deferral::WakeFd(), POLLIN, 0});
    if (out_read.fd >= 0) fds.push_back({out_read.fd, POLLIN, 0});
    if (in_write.fd >= 0) fds.push_back({in_write.fd, POLLOUT, 0});
    const size_t watched = fds.size();
    bool seen = true;
    std::vector<pid_t> live = procs.Live(fds, seen);
    if (Deferral::Pending() != 0) {
      ran.in_time = false;  // should the process live on after all
      break;
    }
    if (procs.status()) {
      if (!ended_at) ended_at = Clock::now();
      in_write.Close();
      if (!p.own_group) {
        // What it wrote before it ended is in the pipe; anything later
        // is a descendant's, which this run does not wait for.
        if (out_read.fd >= 0) ReadSome(out_read, ran.output, p.output_limit);
        break;
      }
      if (live.empty() && out_read.fd < 0) break;
      if (Clock::now() >= *ended_at + p.grace) {
        ran.left_running = true;
        break;
      }
    } else if (p.limit && Clock::now() >= started + *p.limit) {
      ran.in_time = false;
      break;
    }
    int ms = -1;
    if (procs.status()) {
      ms = MillisUntil(*ended_at + p.grace);
    } else if (p.limit) {
      ms = MillisUntil(started + *p.limit);
    }
    if (!seen) ms = ms < 0 ? 10 : std::min(ms, 10);  // no descriptor to wait on: look again
    if (poll(fds.data(), fds.size(), ms) < 0 && errno != EINTR) break;
    for (size_t i = 1; i < watched; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == out_read.fd) ReadSome(out_read, ran.output, p.output_limit);
      if (fds[i].fd == in_write.fd) WriteSome(in_write, *p.input, written);
    }
    procs.Collect(live);
  }
  ran.status = procs.status().value_or(SIGKILL);
  return ran;
}

}  // namespace vurn::proc
