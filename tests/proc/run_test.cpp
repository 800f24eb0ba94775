// The process runner against small shell programs: what it keeps of the
// output, its limit, what it kills and what it leaves, a program that is
// not there, and an ending signal during a run.
#include "proc/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "ctype/number.h"
#include "main/child.h"

namespace vurn::proc {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Program Sh(const std::string& script) { return {.path = "/bin/sh", .args = {"-c", script}}; }

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vurn-run-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A command that starts `how` a sleeper holding `marker` and writing its
  // id to the file of that name, and waits until the id is there.
  std::string Sleeper(const std::string& how, const std::string& marker) {
    const std::string file = (dir_ / marker).string();
    return how + " sh -c 'echo $$ >" + file + "; exec sleep " + marker + "' >/dev/null & " +
           "while [ ! -s " + file + " ]; do sleep 0.01; done; ";
  }
  // Whether the sleeper of `marker` still runs; killed if so.
  bool Runs(const std::string& marker) {
    pid_t pid = std::atoi(ReadFile(dir_ / marker).c_str());
    if (pid <= 0) return false;
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    const std::string stat = ReadFile(proc / "stat");
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= stat.size()) return false;
    if (stat[name_end + 2] == 'Z' || stat[name_end + 2] == 'X') return false;
    // A process shows an empty command line while it exits and while its
    // exec sets up the new one (the kernel's guard against reading a
    // half-built one): on a loaded machine the sleeper may be there still,
    // ours and started just now. Exiting (PF_EXITING, in the flags after
    // state, ppid, pgrp, session, tty and tpgid) it no longer runs.
    std::string_view rest = std::string_view(stat).substr(name_end + 2);
    for (int i = 0; i < 6; ++i) rest.remove_prefix(std::min(rest.find(' '), rest.size() - 1) + 1);
    const auto flags = vurn::ctype::ParseUint64(rest.substr(0, rest.find(' ')));
    if (flags && (*flags & 0x4)) return false;
    const std::string cmdline = ReadFile(proc / "cmdline");
    if (!cmdline.empty() && cmdline.find(marker) == std::string::npos) return false;
    ::kill(pid, SIGKILL);
    return true;
  }
  fs::path dir_;
};

const Program kBlocked{.path = "grep", .args = {"SigBlk", "/proc/self/status"}};
// Which of SIGPIPE and SIGXFSZ the program ignores (the C library keeps two
// signals of its own ignored in a spawned child).
constexpr const char* kIgnored =
    "echo $(( 0x$(grep SigIgn /proc/self/status | cut -f2) & 0x1001000 ))";

TEST_F(RunTest, Outcomes) {
  ::setenv("VURN_RUN_TEST", "inherited", 1);
  auto with = [](Program p, auto edit) {
    edit(p);
    return p;
  };
  struct Case {
    const char* name;
    Program program;
    int exit_status;  // -1: killed
    bool in_time;
    bool left_running;
    std::string output;
  };
  const Case cases[] = {
      {"output and status", Sh("echo out; echo err >&2; exit 3"), 3, true, false, "out\n"},
      {"output over the bound is read and dropped",
       with(Sh("head -c 1000000 /dev/zero | tr '\\0' x; echo; echo end >&2"),
            [](Program& p) { p.output_limit = 5; }),
       0, true, false, "xxxxx"},
      {"input, and this process's environment",
       with(Sh("cat; echo $VURN_RUN_TEST"), [](Program& p) { p.input = "in\n"; }), 0, true, false,
       "in\ninherited\n"},
      {"input it does not read",
       with(Sh("exit 0"), [](Program& p) { p.input = std::string(1 << 20, 'i'); }), 0, true, false,
       ""},
      {"an environment of its own",
       with(Sh("echo \"$VURN_RUN_TEST|$ONLY\""),
            [](Program& p) { p.env = std::vector<std::string>{"ONLY=this"}; }),
       0, true, false, "|this\n"},
      {"its own name",
       {.path = "/bin/sh", .args = {"-c", "echo $0"}, .name = "named"},
       0,
       true,
       false,
       "named\n"},
      {"looked up on PATH", {.path = "echo", .args = {"found"}}, 0, true, false, "found\n"},
      {"never ends",
       with(Sh("echo started; exec sleep 4711"), [](Program& p) { p.limit = milliseconds(200); }),
       -1, false, false, "started\n"},
      {"never ends, in a group",
       with(Sh("exec sleep 4711"),
            [](Program& p) {
              p.limit = milliseconds(200);
              p.own_group = true;
            }),
       -1, false, false, ""},
      {"in a group, a child that ends by itself",
       with(Sh("sh -c 'echo child' & wait"), [](Program& p) { p.own_group = true; }), 0, true,
       false, "child\n"},
      {"past its limit, however soon it would end",
       with(Sh("exec sleep 2"), [](Program& p) { p.limit = milliseconds(500); }), -1, false, false,
       ""},
      // Ignored here (as the program ignores them) or blocked (as during a
      // run), they would be so in the program too. grep itself reads its
      // mask: sh clears it at its start.
      {"no signal blocked", kBlocked, 0, true, false, "SigBlk:\t0000000000000000\n"},
      {"no signal blocked, in a group", with(kBlocked, [](Program& p) { p.own_group = true; }), 0,
       true, false, "SigBlk:\t0000000000000000\n"},
      {"SIGPIPE and SIGXFSZ not ignored", Sh(kIgnored), 0, true, false, "0\n"},
      {"SIGPIPE and SIGXFSZ not ignored, in a group",
       with(Sh(kIgnored), [](Program& p) { p.own_group = true; }), 0, true, false, "0\n"},
      {"in a group, a child that ends within the default grace",
       with(Sh("(sleep 0.3; echo late) & echo leader"), [](Program& p) { p.own_group = true; }), 0,
       true, false, "leader\nlate\n"},
      // The output pipe is read to its end after the group has ended: its
      // last 64 KiB may still be in the pipe then.
      {"in a group, ~200 KiB of output and the end",
       with(Sh("head -c 204800 /dev/zero | tr '\\0' y"),
            [](Program& p) {
              p.own_group = true;
              p.output_limit = 256 * 1024;
            }),
       0, true, false, std::string(204800, 'y')},
      {"in a group, a child holding the output",
       with(Sh("sleep 4711 & echo leader"),
            [](Program& p) {
              p.own_group = true;
              p.grace = milliseconds(100);
            }),
       0, true, true, "leader\n"},
  };
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ran = proc::Run(c.program);
    ASSERT_TRUE(ran) << ran.error()->Text();
    if (c.exit_status < 0) {
      EXPECT_TRUE(WIFSIGNALED(ran->status) && WTERMSIG(ran->status) == SIGKILL) << ran->status;
    } else {
      EXPECT_TRUE(WIFEXITED(ran->status) && WEXITSTATUS(ran->status) == c.exit_status)
          << ran->status;
    }
    EXPECT_EQ(ran->in_time, c.in_time);
    EXPECT_EQ(ran->left_running, c.left_running);
    EXPECT_EQ(ran->output, c.output);
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "a process of the run is still ours";
  }
  ::unsetenv("VURN_RUN_TEST");
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGXFSZ, SIG_DFL);
}

TEST_F(RunTest, AMissingProgramFailsToStart) {
  for (const char* path : {"/nonexistent/program", "vurn-run-test-no-such-program"}) {
    auto ran = proc::Run({.path = path});
    ASSERT_FALSE(ran) << path;
    EXPECT_EQ(ran.error()->Text(), "No such file or directory") << path;
  }
}

// In a group of its own nothing the program started outlives the run,
// however it got away; without one a child is left alone, as an agent a
// helper starts must be.
TEST_F(RunTest, WhatTheProgramLeavesBehind) {
  struct Case {
    const char* name;
    std::string how;   // how the sleeper is started
    bool in_subshell;  // by a subshell that ends at once, which detaches it
    bool own_group;
    bool killed;
  };
  const Case cases[] = {
      {"a child in the group", "", false, true, true},
      {"a child in a session of its own", "setsid", false, true, true},
      {"a detached grandchild", "setsid", true, true, true},
      {"a child, without a group", "", false, false, false},
  };
  int marker = 4800;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mark = std::to_string(++marker);
    std::string script = Sleeper(c.how, mark);
    if (c.in_subshell) script = "(" + script + ") ; ";
    Program p = Sh(script + "echo done");
    p.own_group = c.own_group;
    p.grace = milliseconds(100);
    auto ran = proc::Run(p);
    ASSERT_TRUE(ran) << ran.error()->Text();
    EXPECT_EQ(ran->output, "done\n");
    EXPECT_EQ(ran->left_running, c.own_group);
    EXPECT_EQ(Runs(mark), !c.killed);
    int subreaper = -1;
    ::prctl(PR_GET_CHILD_SUBREAPER, &subreaper);
    EXPECT_EQ(subreaper, 0);
  }
}

// An ending signal during a run kills the program and all it started
// (in a group of its own) and then ends the process by that signal.
TEST_F(RunTest, AnEndingSignalEndsTheRunAndThenTheProcess) {
  struct Case {
    int sig;
    bool own_group;
  };
  const Case cases[] = {
      {SIGINT, true}, {SIGTERM, true}, {SIGHUP, true}, {SIGQUIT, true}, {SIGTERM, false},
  };
  int marker = 4900;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << strsignal(c.sig) << (c.own_group ? ", group" : ""));
    const std::string leader = std::to_string(++marker), detached = std::to_string(++marker);
    // A FIFO: opening it waits for the program's shell to open it too.
    const fs::path started = dir_ / "started";
    fs::remove(started);
    ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rlimit no_core = {0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      std::string script = "echo $$ >" + (dir_ / leader).string() + "; ";
      if (c.own_group) script += "(" + Sleeper("setsid", detached) + ") ; ";
      Program p = Sh(script + ": >" + started.string() + "; exec sleep " + leader);
      p.own_group = c.own_group;
      (void)proc::Run(p);
      ::_exit(3);
    }
    ::close(::open(started.c_str(), O_RDONLY | O_CLOEXEC));
    ::kill(pid, c.sig);
    int status = 0;
    ASSERT_TRUE(testchild::Wait(pid, &status, strsignal(c.sig)));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
    EXPECT_FALSE(Runs(leader)) << "the program outlived the process";
    if (c.own_group) {
      EXPECT_FALSE(Runs(detached)) << "what it started outlived the process";
    }
  }
}

}  // namespace
}  // namespace vurn::proc
