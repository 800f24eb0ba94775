// The real terminal against pseudo-terminals: sizes, the no-echo read, raw
// mode and its restore, the restore when a signal ends the process beside
// the other undo steps, and the window-change watcher.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "cli/utils/term/terminal.h"
#include "ctype/number.h"
#include "file/guard.h"
#include "main/child.h"
#include "proc/ending.h"
#include "proc/run.h"

namespace vurn::term {
namespace {

struct Pty {
  int master = -1;
  int slave = -1;
  Pty(int rows = 24, int cols = 80) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) master = slave = -1;
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  bool ok() const { return master >= 0; }
  termios Modes() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
};

bool Same(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Waits up to five seconds for the slave's modes to differ from `from`.
bool WaitForChange(const Pty& pty, const termios& from) {
  for (int i = 0; i < 500; ++i) {
    if (!Same(pty.Modes(), from)) return true;
    usleep(10'000);
  }
  return false;
}

// What the master reads up to the first `end`, waiting at most 30 s for it.
std::string DrainThrough(int fd, const std::string& end) {
  std::string got;
  pollfd p = {fd, POLLIN, 0};
  while (got.find(end) == std::string::npos && poll(&p, 1, 30'000) == 1) {
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

TEST(TermPtyTest, TerminalAndSize) {
  Pty pty(30, 100);
  ASSERT_TRUE(pty.ok());
  auto t = NewTerminal(pty.slave, pty.slave);
  EXPECT_TRUE(t->IsTerminal(Stream::kInput));
  EXPECT_TRUE(t->IsTerminal(Stream::kOutput));
  Result<WindowSize> ws = t->Size(Stream::kOutput);
  ASSERT_TRUE(ws);
  EXPECT_EQ(ws->rows, 30);
  EXPECT_EQ(ws->cols, 100);
  EXPECT_EQ(t->InputWidth(), 100);

  Pty unknown(0, 0);  // some pseudo-terminals report no width
  ASSERT_TRUE(unknown.ok());
  EXPECT_EQ(NewTerminal(unknown.slave, unknown.slave)->InputWidth(), std::nullopt);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto piped = NewTerminal(fds[0], fds[1]);
  EXPECT_FALSE(piped->IsTerminal(Stream::kInput));
  EXPECT_FALSE(piped->IsTerminal(Stream::kOutput));
  EXPECT_FALSE(piped->Size(Stream::kOutput));
  EXPECT_EQ(piped->InputWidth(), std::nullopt);
  EXPECT_EQ(piped->MakeRaw(), ErrNotTerminal);
  EXPECT_EQ(piped->ReadLine(Echo::kOff).error(), ErrNotTerminal);
  close(fds[0]);
  close(fds[1]);
}

TEST(TermPtyTest, NoEchoReadHidesTheAnswerAndRestores) {
  for (Echo echo : {Echo::kOn, Echo::kOff}) {
    const char* name = echo == Echo::kOn ? "echo on" : "echo off";
    Pty pty;
    ASSERT_TRUE(pty.ok());
    const termios before = pty.Modes();
    auto t = NewTerminal(pty.slave, pty.slave);
    Result<std::string> got = Fail(MakeError("not read"));
    std::thread reader([&] { got = t->ReadLine(echo); });
    if (echo == Echo::kOff) {
      EXPECT_TRUE(WaitForChange(pty, before)) << name;
      EXPECT_EQ(pty.Modes().c_lflag & ECHO, 0u) << name;
    }
    ASSERT_EQ(write(pty.master, "s3cret\n", 7), 7);
    reader.join();
    EXPECT_EQ(got.value_or("<failed>"), "s3cret") << name;
    // A line typed after the restore is echoed after whatever the answer's
    // was: the echo is over once it shows.
    ASSERT_EQ(write(pty.master, "next\n", 5), 5);
    EXPECT_EQ(DrainThrough(pty.master, "next\r\n"),
              echo == Echo::kOn ? "s3cret\r\nnext\r\n" : "next\r\n")
        << name;
    EXPECT_TRUE(Same(pty.Modes(), before)) << name;
  }
}

TEST(TermPtyTest, RawModeAndRestore) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const termios before = pty.Modes();
  auto t = NewTerminal(pty.slave, pty.slave);
  ASSERT_EQ(t->MakeRaw(), nullptr);
  termios raw = pty.Modes();
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | ICRNL | INLCR | ISTRIP), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));

  // While one terminal holds a mode, another cannot take it over.
  Pty other;
  ASSERT_TRUE(other.ok());
  EXPECT_NE(NewTerminal(other.slave, other.slave)->MakeRaw(), nullptr);

  // A second change keeps the first saved mode.
  ASSERT_EQ(t->MakeRaw(Interrupt::kExitSuccess), nullptr);
  EXPECT_EQ(t->Restore(), nullptr);
  EXPECT_TRUE(Same(pty.Modes(), before));
  EXPECT_EQ(t->Restore(), nullptr);  // nothing held
  EXPECT_TRUE(Same(pty.Modes(), before));

  // A terminal that goes away gives its mode back.
  ASSERT_EQ(t->MakeRaw(), nullptr);
  t.reset();
  EXPECT_TRUE(Same(pty.Modes(), before));
}

// The rows "as the password prompt shows" have the child signal itself
// from its prompt, between the mode's change and the read, by the bare
// system call: the thread checker then holds the signal back until the
// next call it watches, which must not be a read waiting for a line.
TEST(TermPtyTest, EndingSignalRestoresTheMode) {
  struct Case {
    const char* name;
    int sig;
    bool no_echo;  // a no-echo read waits instead of raw mode
    bool at_prompt;
    Interrupt interrupt;
    bool exits_zero;
  };
  const Case cases[] = {
      {"SIGINT", SIGINT, false, false, Interrupt::kEndBySignal, false},
      {"SIGTERM", SIGTERM, false, false, Interrupt::kEndBySignal, false},
      {"SIGHUP", SIGHUP, false, false, Interrupt::kEndBySignal, false},
      {"SIGQUIT", SIGQUIT, false, false, Interrupt::kEndBySignal, false},
      {"SIGINT at a password prompt", SIGINT, true, false, Interrupt::kEndBySignal, false},
      {"SIGINT as the password prompt shows", SIGINT, true, true, Interrupt::kEndBySignal, false},
      {"SIGTERM as the password prompt shows", SIGTERM, true, true, Interrupt::kEndBySignal, false},
      {"SIGTERM, interrupt exits zero", SIGTERM, false, false, Interrupt::kExitSuccess, false},
      {"SIGINT, interrupt exits zero", SIGINT, false, false, Interrupt::kExitSuccess, true},
  };
  for (const Case& c : cases) {
    Pty pty;
    ASSERT_TRUE(pty.ok()) << c.name;
    const termios before = pty.Modes();
    pid_t pid = fork();
    if (pid == 0) {
      rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      auto t = NewTerminal(pty.slave, pty.slave);
      if (c.at_prompt) {
        (void)t->ReadLine(Echo::kOff, [&c]() -> Err {
          syscall(SYS_kill, getpid(), c.sig);
          return nullptr;
        });
      } else if (c.no_echo) {
        (void)t->ReadLine(Echo::kOff);
      } else if (t->MakeRaw(c.interrupt) == nullptr) {
        // A timed wait, not pause(): the thread checker runs a handler at
        // the thread's next call it intercepts, and a signal it held back
        // must not wait on a call that never returns.
        for (;;) poll(nullptr, 0, 100);
      }
      _exit(3);
    }
    ASSERT_GT(pid, 0) << c.name;
    if (!c.at_prompt) {
      EXPECT_TRUE(WaitForChange(pty, before)) << c.name;
      kill(pid, c.sig);
    }
    int status = 0;
    ASSERT_TRUE(testchild::Wait(pid, &status, c.name));
    if (c.exits_zero) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << " " << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << c.name << " " << status;
    }
    EXPECT_TRUE(Same(pty.Modes(), before)) << c.name;
  }
}

// The pid the program writes into the FIFO `path`, waiting up to 60 s for
// it; 0 when none came. A FIFO no writer has opened yet shows no hang-up, so
// the poll waits for the program's line itself.
pid_t ReadPid(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  std::string got;
  pollfd p = {fd, POLLIN, 0};
  while (got.find('\n') == std::string::npos && poll(&p, 1, 60'000) == 1) {
    char buf[64];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  auto pid = ctype::ParseInt64(got.substr(0, got.find('\n')));
  return pid && got.find('\n') != std::string::npos ? static_cast<pid_t>(*pid) : 0;
}

// Every signal the owner takes, read from its own list: a child holding a
// mode, making a file and running a program is ended by it (SIGINT under
// raw mode's kExitSuccess with status 0), and the mode is back, the file
// and the program gone.
TEST(TermPtyTest, EveryEndingSignalUndoesEverything) {
  char tmpl[] = "/tmp/vurn-pty-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string file = std::string(tmpl) + "/partial", pid_file = std::string(tmpl) + "/pid";
  for (bool raw : {false, true}) {
    for (int sig : proc::EndingSignals()) {
      const std::string name = std::string(raw ? "raw mode, " : "no echo, ") + "signal " +
                               std::to_string(sig) + " (" + strsignal(sig) + ")";
      Pty pty;
      ASSERT_TRUE(pty.ok()) << name;
      const termios before = pty.Modes();
      unlink(pid_file.c_str());
      ASSERT_EQ(mkfifo(pid_file.c_str(), 0600), 0) << name;
      pid_t pid = fork();
      if (pid == 0) {
        rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        close(open(file.c_str(), O_WRONLY | O_CREAT, 0600));
        file::Guard guard(file);
        std::thread([&] {
          const std::string script = "echo $$ >" + pid_file + " && exec sleep 4711";
          (void)proc::Run({.path = "/bin/sh", .args = {"-c", script}});
        }).detach();
        auto t = NewTerminal(pty.slave, pty.slave);
        if (!raw) {
          (void)t->ReadLine(Echo::kOff);
        } else if (t->MakeRaw(Interrupt::kExitSuccess) == nullptr) {
          for (;;) poll(nullptr, 0, 100);
        }
        _exit(3);
      }
      ASSERT_GT(pid, 0) << name;
      EXPECT_TRUE(WaitForChange(pty, before)) << name;
      const pid_t program = ReadPid(pid_file);
      ASSERT_GT(program, 0) << name << ": the program never started";
      kill(pid, sig);
      int status = 0;
      ASSERT_TRUE(testchild::Wait(pid, &status, name));
      if (raw && sig == SIGINT) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << " " << status;
      } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << name << " " << status;
      }
      EXPECT_TRUE(Same(pty.Modes(), before)) << name << ": the mode stayed";
      EXPECT_NE(access(file.c_str(), F_OK), 0) << name << ": the file stayed";
      struct stat st;
      EXPECT_NE(stat(("/proc/" + std::to_string(program)).c_str(), &st), 0)
          << name << ": the program still runs";
      if (program > 0) kill(program, SIGKILL);
      unlink(file.c_str());
    }
  }
  unlink(pid_file.c_str());
  rmdir(tmpl);
}

// Stopped at a no-echo prompt (Ctrl-Z), resumed in the background (bg) and
// then in the foreground (fg): the mode is the saved one while stopped and
// in the background, where the prompt stops again rather than set it; in
// the foreground it reads on with echo off again, and nothing typed is
// lost. The prompt runs in a group of a session whose leader plays the
// shell: a group without one would not stop.
TEST(TermPtyTest, AStopAtAPromptSetsTheModeAgainInTheForeground) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const termios before = pty.Modes();
  int report[2], answer[2], order[2];
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(pipe(answer), 0);
  ASSERT_EQ(pipe(order), 0);
  pid_t shell = fork();
  if (shell == 0) {
    close(pty.master);
    if (setsid() < 0 || ioctl(pty.slave, TIOCSCTTY, 0) != 0) _exit(10);
    signal(SIGTTOU, SIG_IGN);  // the shell hands the terminal around
    pid_t prompt = fork();
    if (prompt == 0) {
      setpgid(0, 0);
      tcsetpgrp(pty.slave, getpgrp());
      signal(SIGTTOU, SIG_DFL);
      auto t = NewTerminal(pty.slave, pty.slave);
      auto got = t->ReadLine(Echo::kOff);
      std::string text = got ? *got : "<failed>";
      (void)!write(answer[1], text.data(), text.size());
      _exit(0);
    }
    setpgid(prompt, prompt);
    (void)!write(report[1], &prompt, sizeof prompt);
    // Each stop is reported; then the order says who gets the terminal.
    for (;;) {
      int status = 0;
      waitpid(prompt, &status, WUNTRACED);
      (void)!write(report[1], &status, sizeof status);
      if (!WIFSTOPPED(status)) break;
      char to = 0;
      if (read(order[0], &to, 1) != 1) break;
      tcsetpgrp(pty.slave, to == 'f' ? prompt : getpgrp());
      (void)!write(report[1], &to, 1);
    }
    _exit(0);
  }
  ASSERT_GT(shell, 0);
  close(report[1]);
  close(answer[1]);
  close(order[0]);
  // The shell's reports, each waited for at most as long as a child is.
  auto report_ready = [&] {
    pollfd p = {report[0], POLLIN, 0};
    return poll(&p, 1, testchild::kWaitSeconds * 1000) == 1;
  };
  auto next_status = [&] {
    int status = -1;
    EXPECT_TRUE(report_ready()) << "no report from the shell";
    EXPECT_EQ(read(report[0], &status, sizeof status), static_cast<ssize_t>(sizeof status));
    return status;
  };
  auto resume = [&](char to) {
    char done = 0;
    ASSERT_EQ(write(order[1], &to, 1), 1);
    ASSERT_TRUE(report_ready()) << "no report from the shell";
    ASSERT_EQ(read(report[0], &done, 1), 1);
  };
  pid_t prompt = 0;
  ASSERT_TRUE(report_ready()) << "no report from the shell";
  ASSERT_EQ(read(report[0], &prompt, sizeof prompt), static_cast<ssize_t>(sizeof prompt));
  ASSERT_TRUE(WaitForChange(pty, before)) << "echo never went off";
  ASSERT_EQ(write(pty.master, "before ", 7), 7);

  kill(prompt, SIGTSTP);
  int status = next_status();
  EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTSTP) << status;
  EXPECT_TRUE(Same(pty.Modes(), before)) << "the mode was not put back for the stop";

  resume('b');
  kill(prompt, SIGCONT);
  status = next_status();
  EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTTOU) << "in the background: " << status;
  EXPECT_TRUE(Same(pty.Modes(), before)) << "the mode was set in the background";

  resume('f');
  kill(prompt, SIGCONT);
  EXPECT_TRUE(WaitForChange(pty, before)) << "the mode was not set again";
  EXPECT_EQ(pty.Modes().c_lflag & ECHO, 0u);
  ASSERT_EQ(write(pty.master, "after\n", 6), 6);
  status = next_status();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  char buf[64] = {};
  ssize_t n = read(answer[0], buf, sizeof buf - 1);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "before after");
  pollfd p = {pty.master, POLLIN, 0};
  std::string shown;
  while (poll(&p, 1, 0) == 1) {
    char out[256];
    ssize_t got = read(pty.master, out, sizeof out);
    if (got <= 0) break;
    shown.append(out, static_cast<size_t>(got));
  }
  EXPECT_EQ(shown.find("after"), std::string::npos) << "echoed: " << shown;
  EXPECT_EQ(shown.find("before"), std::string::npos) << "echoed: " << shown;
  close(order[1]);
  int shell_status = 0;
  EXPECT_TRUE(testchild::Wait(shell, &shell_status, "the shell"));
  close(report[0]);
  close(answer[0]);
}

// The terminal and the files being made share the ending signals: a mode
// held and put back before a file's guard is taken and after leaves the
// removal of the file in place.
TEST(TermPtyTest, ARestoredModeLeavesTheOtherUndoStepsInPlace) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  char tmpl[] = "/tmp/vurn-pty-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string file = std::string(tmpl) + "/partial";
  pid_t pid = fork();
  if (pid == 0) {
    auto t = NewTerminal(pty.slave, pty.slave);
    if (t->MakeRaw() != nullptr) _exit(3);
    close(open(file.c_str(), O_WRONLY | O_CREAT, 0600));
    file::Guard guard(file);
    if (t->Restore() != nullptr) _exit(4);
    kill(getpid(), SIGTERM);
    _exit(5);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_TRUE(testchild::Wait(pid, &status, "a restored mode, then SIGTERM"));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_NE(access(file.c_str(), F_OK), 0) << "the partial file stayed";
  unlink(file.c_str());
  rmdir(tmpl);
}

TEST(TermPtyTest, WindowChangeCallsTheWatcher) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  auto t = NewTerminal(pty.slave, pty.slave);
  struct Seen {
    std::mutex mu;
    std::condition_variable cv;
    int calls = 0;
  };
  auto seen = std::make_shared<Seen>();
  ASSERT_EQ(t->WatchWindow([seen] {
    std::lock_guard<std::mutex> lock(seen->mu);
    ++seen->calls;
    seen->cv.notify_all();
  }),
            nullptr);
  for (int round = 1; round <= 2; ++round) {
    kill(getpid(), SIGWINCH);
    std::unique_lock<std::mutex> lock(seen->mu);
    EXPECT_TRUE(
        seen->cv.wait_for(lock, std::chrono::seconds(5), [&] { return seen->calls >= round; }))
        << "round " << round;
  }
}

}  // namespace
}  // namespace vurn::term
