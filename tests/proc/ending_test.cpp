// How an ending signal ends the process: deferred while a Deferral lives,
// from this thread or another, the undo steps run before the end, a signal
// ignored at the first use stays ignored, SIGQUIT only while caught, and a
// step's exit status. Each case runs in a fresh copy of the test program,
// so that the handler is installed there for the first time.
#include "proc/ending.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <thread>

namespace vurn::proc {
namespace {

int g_step_status = -1;

void Say(const char* what) { (void)!write(STDERR_FILENO, what, std::strlen(what)); }

int Step(int) {
  Say("undone,");
  return g_step_status;
}

struct Case {
  const char* name;
  int sig;
  bool ignored_before;  // SIG_IGN before the first use
  bool deferred;
  bool from_thread;  // sent by another thread
  bool quit_catch;
  int step_status;
  bool killed;  // else exited
  int code;     // the signal, or the exit status
  const char* said;
};

[[noreturn]] void Body(const Case& c) {
  rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (c.ignored_before) signal(c.sig, SIG_IGN);
  g_step_status = c.step_status;
  AddUndoStep(Step);
  std::optional<QuitCatch> quit;
  if (c.quit_catch) quit.emplace();
  {
    std::optional<Deferral> deferral;
    if (c.deferred) deferral.emplace();
    if (c.from_thread) {
      std::thread([&] { kill(getpid(), c.sig); }).join();
    } else {
      raise(c.sig);
    }
    if (c.deferred) {
      pollfd p = {Deferral::WakeFd(), POLLIN, 0};
      while (poll(&p, 1, -1) != 1) {
      }
      Say(Deferral::Pending() == c.sig ? "deferred," : "deferred another,");
    }
  }
  Say("lived,");
  _exit(7);
}

TEST(EndingDeathTest, HowASignalEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Case cases[] = {
      {"SIGINT, deferred", SIGINT, false, true, false, false, -1, true, SIGINT, "deferred,undone,"},
      {"SIGTERM, deferred", SIGTERM, false, true, false, false, -1, true, SIGTERM,
       "deferred,undone,"},
      {"SIGHUP, deferred", SIGHUP, false, true, false, false, -1, true, SIGHUP, "deferred,undone,"},
      {"SIGTERM from another thread, deferred", SIGTERM, false, true, true, false, -1, true,
       SIGTERM, "deferred,undone,"},
      {"SIGTERM at once", SIGTERM, false, false, false, false, -1, true, SIGTERM, "undone,"},
      {"SIGHUP ignored before", SIGHUP, true, false, false, false, -1, false, 7, "lived,"},
      {"SIGQUIT uncaught", SIGQUIT, false, false, false, false, -1, true, SIGQUIT, ""},
      {"SIGQUIT caught", SIGQUIT, false, false, false, true, -1, true, SIGQUIT, "undone,"},
      {"SIGQUIT caught, deferred", SIGQUIT, false, true, false, true, -1, true, SIGQUIT,
       "deferred,undone,"},
      {"a step's exit status", SIGINT, false, false, false, false, 0, false, 0, "undone,"},
  };
  for (const Case& c : cases) {
    auto ended = [&c](int status) {
      return c.killed ? WIFSIGNALED(status) && WTERMSIG(status) == c.code
                      : WIFEXITED(status) && WEXITSTATUS(status) == c.code;
    };
    EXPECT_EXIT(Body(c), ended, std::string("^") + c.said + "$") << c.name;
  }
}

}  // namespace
}  // namespace vurn::proc
