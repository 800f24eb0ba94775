// How an ending signal ends the process: deferred while a Deferral lives,
// from this thread or another, the undo steps run before the end, a signal
// ignored at the first use stays ignored, the first of two deferred signals
// counts, the steps' order and a step's exit status. Each case runs in a
// fresh copy of the test program, so that the handler is installed there for
// the first time. And what a stop does with the stop signals caught,
// released or ignored.
#include "proc/ending.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "main/child.h"

namespace vurn::proc {
namespace {

int g_step_status = -1;
int g_second_status = -1;

void Say(const char* what) { (void)!write(STDERR_FILENO, what, std::strlen(what)); }

int Step(int) {
  Say("undone,");
  return g_step_status;
}
int SecondStep(int) {
  Say("second,");
  return g_second_status;
}

struct Case {
  const char* name;
  int sig;
  bool ignored_before;  // SIG_IGN before the first use
  bool deferred;
  bool from_thread;  // sent by another thread
  int then;          // a second signal raised after the first, or 0
  int step_status;
  int second_status;  // of a second step registered after the first; -2: none
  bool killed;        // else exited
  int code;           // the signal, or the exit status
  const char* said;
};

[[noreturn]] void Body(const Case& c) {
  rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (c.ignored_before) signal(c.sig, SIG_IGN);
  g_step_status = c.step_status;
  g_second_status = c.second_status;
  AddUndoStep(Step);
  if (c.second_status != -2) AddUndoStep(SecondStep);
  {
    std::optional<Deferral> deferral;
    if (c.deferred) deferral.emplace();
    if (c.from_thread) {
      std::thread([&] { kill(getpid(), c.sig); }).join();
    } else {
      raise(c.sig);
    }
    if (c.then) raise(c.then);
    if (c.deferred) {
      pollfd p = {Deferral::WakeFd(), POLLIN, 0};
      // Bounded, so that a signal never deferred fails here and not at
      // the test's time-out.
      if (poll(&p, 1, 60'000) != 1) Say("never deferred,");
      Say(Deferral::Pending() == c.sig ? "deferred," : "deferred another,");
    }
  }
  Say("lived,");
  _exit(7);
}

TEST(EndingDeathTest, HowASignalEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<Case> cases = {
      {"SIGINT, deferred", SIGINT, false, true, false, 0, -1, -2, true, SIGINT, "deferred,undone,"},
      {"SIGTERM, deferred", SIGTERM, false, true, false, 0, -1, -2, true, SIGTERM,
       "deferred,undone,"},
      {"SIGHUP, deferred", SIGHUP, false, true, false, 0, -1, -2, true, SIGHUP, "deferred,undone,"},
      {"SIGTERM from another thread, deferred", SIGTERM, false, true, true, 0, -1, -2, true,
       SIGTERM, "deferred,undone,"},
      {"SIGTERM then SIGHUP, deferred: the first counts", SIGTERM, false, true, false, SIGHUP, -1,
       -2, true, SIGTERM, "deferred,undone,"},
      {"SIGTERM at once", SIGTERM, false, false, false, 0, -1, -2, true, SIGTERM, "undone,"},
      {"SIGHUP ignored before", SIGHUP, true, false, false, 0, -1, -2, false, 7, "lived,"},
      {"SIGQUIT", SIGQUIT, false, false, false, 0, -1, -2, true, SIGQUIT, "undone,"},
      {"SIGQUIT, deferred", SIGQUIT, false, true, false, 0, -1, -2, true, SIGQUIT,
       "deferred,undone,"},
      {"SIGUSR1", SIGUSR1, false, false, false, 0, -1, -2, true, SIGUSR1, "undone,"},
      {"a step's exit status", SIGINT, false, false, false, 0, 0, -2, false, 0, "undone,"},
      {"steps in their order, a later -1 keeps an earlier status", SIGINT, false, false, false, 0,
       0, -1, false, 0, "undone,second,"},
  };
  // Every owned signal of fixed number, written out here rather than read
  // from EndingSignals(), so that one left out of the list is caught:
  // SIGXCPU, say, under `ulimit -t`, would end the process without its steps.
  // Not SIGPROF: the test kit ignores it in its death-test children, and an
  // ignored signal stays ignored.
  const std::pair<int, const char*> owned[] = {
      {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}, {SIGVTALRM, "SIGVTALRM"}, {SIGXCPU, "SIGXCPU"},
      {SIGIO, "SIGIO"},     {SIGPWR, "SIGPWR"},   {SIGSTKFLT, "SIGSTKFLT"},
  };
  for (const auto& [sig, name] : owned) {
    cases.push_back({name, sig, false, true, false, 0, -1, -2, true, sig, "deferred,undone,"});
  }
  for (const Case& c : cases) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer delivers a signal sent from another thread to a
    // Deferral's holder only after its wait has ended; the other trees run
    // the row.
    if (c.from_thread) continue;
#endif
    auto ended = [&c](int status) {
      return c.killed ? WIFSIGNALED(status) && WTERMSIG(status) == c.code
                      : WIFEXITED(status) && WEXITSTATUS(status) == c.code;
    };
    EXPECT_EXIT(Body(c), ended, std::string("^") + c.said + "$") << c.name;
  }
}

int g_said = -1;  // the stop rows' pipe
int g_again = 0;

void SayStop(const char* what) { (void)!write(g_said, what, std::strlen(what)); }
void BeforeStop(int) { SayStop("before,"); }
void AfterResume(int, StopAgain stop_again) {
  SayStop("after,");
  if (g_again) stop_again(std::exchange(g_again, 0));
}

std::string Drain(int fd) {
  std::string got;
  char buf[256];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  return got;
}

// The child runs in a group of its own whose parent, the test, is in the same
// session: a group without such a parent would have its stops discarded.
TEST(EndingTest, WhatAStopDoes) {
  struct Case {
    const char* name;
    int sig;
    bool ignored_before;  // SIG_IGN before the first catch
    int catches;
    int releases;
    int again;            // the resume step stops again by this signal, or 0
    bool stops;           // by `sig`, then by `again`
    const char* at_stop;  // said when stopped by the first stop
    const char* at_end;
  };
  const Case cases[] = {
      {"caught", SIGTSTP, false, 1, 0, 0, true, "before,", "before,after,lived,"},
      {"SIGTTIN caught", SIGTTIN, false, 1, 0, 0, true, "before,", "before,after,lived,"},
      {"SIGTTOU caught", SIGTTOU, false, 1, 0, 0, true, "before,", "before,after,lived,"},
      {"stopped again", SIGTSTP, false, 1, 0, SIGTTOU, true, "before,", "before,after,lived,"},
      {"2 catches, 1 release", SIGTSTP, false, 2, 1, 0, true, "before,", "before,after,lived,"},
      {"never caught: a plain stop", SIGTSTP, false, 0, 0, 0, true, "", "lived,"},
      {"released: a plain stop", SIGTSTP, false, 1, 1, 0, true, "", "lived,"},
      {"ignored before the catch", SIGTSTP, true, 1, 0, 0, false, "", "lived,"},
      {"ignored before, released", SIGTTIN, true, 1, 1, 0, false, "", "lived,"},
  };
  for (const Case& c : cases) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer holds a raised signal back from a handler of ours in a
    // forked child of a process with threads, and the child lives on
    // unstopped; the other trees run the rows, and TermPtyTest stops a
    // prompt from its terminal in every tree.
    if (*c.at_stop != '\0') continue;
#endif
    int said[2];
    ASSERT_EQ(pipe2(said, O_CLOEXEC), 0) << c.name;
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      close(said[0]);
      g_said = said[1];
      g_again = c.again;
      if (c.ignored_before) signal(c.sig, SIG_IGN);
      AddStopSteps(BeforeStop, AfterResume);
      for (int i = 0; i < c.catches; ++i) CatchStops();
      for (int i = 0; i < c.releases; ++i) ReleaseStops();
      raise(c.sig);
      SayStop("lived,");
      _exit(7);
    }
    ASSERT_GT(pid, 0) << c.name;
    setpgid(pid, pid);
    close(said[1]);
    fcntl(said[0], F_SETFL, O_NONBLOCK);
    std::vector<int> stops;
    std::string at_stop;
    int status = 0;
    ::testing::AssertionResult waited = ::testing::AssertionSuccess();
    while ((waited = testchild::Wait(pid, &status, c.name, WUNTRACED)) && WIFSTOPPED(status)) {
      if (stops.empty()) at_stop = Drain(said[0]);
      stops.push_back(WSTOPSIG(status));
      kill(pid, SIGCONT);
    }
    EXPECT_TRUE(waited);
    fcntl(said[0], F_SETFL, 0);
    const std::string at_end = at_stop + Drain(said[0]);
    close(said[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << c.name << " " << status;
    std::vector<int> want;
    if (c.stops) want.push_back(c.sig);
    if (c.stops && c.again) want.push_back(c.again);
    EXPECT_EQ(stops, want) << c.name;
    EXPECT_EQ(at_stop, c.at_stop) << c.name;
    EXPECT_EQ(at_end, c.at_end) << c.name;
  }
}

}  // namespace
}  // namespace vurn::proc
