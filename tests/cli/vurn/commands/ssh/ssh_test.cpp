/*
 * Tests the ssh command against a mocked client and a scripted terminal. A session is an exec
 * created by ExecContainer and then run by StartContainerExec under the returned id, with
 * callbacks for ready, output and end. Without command words this happens twice: once to look up
 * the user's shell, then to run it. With a terminal as input, the ready signal turns on raw mode,
 * and window sizes are reported by a separate call from another thread while the stream is
 * running.
 */
#include "cli/vurn/commands/ssh/ssh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/kit/cmdkit.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using ::testing::_;
using ::testing::Return;
using Words = std::vector<std::string>;

// One exec answers two questions: the first output line is the user's name, and the account lines
// to search for it follow.
const Words kLookup = {"/bin/sh", "-c", "whoami && cat /etc/passwd"};

vurnsdk::ExecContainerRet Id(std::string id) { return {std::move(id)}; }

// A stream that is ready, writes `output` and ends with `result`.
auto Stream(std::string output, Err result = nullptr) {
  // Captured by value, because the action runs after this function has returned and its parameters
  // are gone.
  return [output, result](const context::Ctx&, const std::string&, const std::string&,
                          const vurnsdk::StartContainerExecArgs&,
                          vurnsdk::StartContainerExecOpts o) -> Err {
    // When Ready refuses, the stream ends without writing and without calling Done.
    if (o.Ready && !o.Ready()) return nullptr;
    // The captured result is const inside the lambda, so a local copy takes the write error. Done
    // and the caller then get the same value.
    Err e = result;
    if (!output.empty() && !o.OutStream->Write(output)) e = MakeError("write refused");
    if (o.Done) o.Done(e);
    return e;
  };
}

MATCHER_P(Command, words, "") { return arg.Command == words; }

TEST(CmdSshTest, LoginShellLookup) {
  // The lookup names the user app, so the root line's /bin/ash must not be picked.
  const std::string head = "app\nroot:x:0:0:root:/root:/bin/ash\n";
  struct Case {
    const char* name;
    std::string output;
    std::string shell;
  };
  // The shell is taken from a line of exactly seven fields that ends in a newline: app, x, 1, 1,
  // an empty one, /home/app and /bin/bash. All other rows fall back to /bin/sh. In the last one
  // the user's line is well formed but starts beyond the first 1048576 bytes.
  const Case cases[] = {
      {"user's line", head + "app:x:1:1::/home/app:/bin/bash\n", "/bin/bash"},
      {"no line", head, "/bin/sh"},
      {"six fields", head + "app:x:1:1::/bin/bash\n", "/bin/sh"},
      {"eight fields", head + "app:x:1:1:::/home:/bin/bash\n", "/bin/sh"},
      {"empty shell", head + "app:x:1:1::/home/app:\n", "/bin/sh"},
      {"last line without end", head + "app:x:1:1::/home/app:/bin/bash", "/bin/sh"},
      {"no user line", "app", "/bin/sh"},
      {"over 1 MiB", "app\n" + std::string(1 << 20, 'x') + "\napp:x:1:1::/h:/bin/bash\n",
       "/bin/sh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cmdkit::Harness h;
    auto mock = h.Mock();
    ::testing::InSequence order;
    // The sequence demands that the lookup is created and run before the shell's exec is created,
    // each start using the id its own exec returned.
    EXPECT_CALL(*mock, ExecContainer(_, "10.8.0.21", Command(kLookup)))
        .WillOnce(Return(Id("exec-1")));
    EXPECT_CALL(*mock, StartContainerExec(_, "10.8.0.21", "exec-1", _, _))
        .WillOnce(Stream(c.output));
    EXPECT_CALL(*mock, ExecContainer(_, "10.8.0.21", Command(Words{c.shell})))
        .WillOnce(Return(Id("exec-2")));
    EXPECT_CALL(*mock, StartContainerExec(_, "10.8.0.21", "exec-2", _, _)).WillOnce(Stream("$ "));
    auto got = h.Run(CmdSsh, "10.8.0.21");
    EXPECT_EQ(got.status, 0) << got.err;
    // Only the second stream's text reaches the user; the lookup's output is consumed by the
    // command.
    EXPECT_EQ(got.out, "$ ");
    EXPECT_TRUE(h.term->Modes().empty());  // input not a terminal: no raw mode
  }
}

TEST(CmdSshTest, CommandWords) {
  struct Case {
    Words words;
    Words command;
  };
  // The first -- after the address is dropped and a later one is an ordinary word, so two of them
  // send a single --.
  const Case cases[] = {
      {{"10.8.0.21", "--", "ls", "-l"}, {"ls", "-l"}},
      {{"10.8.0.21", "ls"}, {"ls"}},
      {{"10.8.0.21", "--"}, {}},  // sent empty, no lookup
      {{"10.8.0.21", "--", "--"}, {"--"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.size());
    cmdkit::Harness h;
    auto mock = h.Mock();
    // gMock tries the newest matching expectation first. The one below takes the expected command,
    // and any other exec, such as a shell lookup, lands here and fails.
    EXPECT_CALL(*mock, ExecContainer(_, _, _)).Times(0);
    EXPECT_CALL(*mock, ExecContainer(_, "10.8.0.21", Command(c.command)))
        .WillOnce(Return(Id("exec-1")));
    EXPECT_CALL(*mock, StartContainerExec(_, _, "exec-1", _, _)).WillOnce(Stream(""));
    auto got = h.Run(CmdSsh, c.words);
    EXPECT_EQ(got.status, 0) << got.err;
  }
}

TEST(CmdSshTest, Failures) {
  cmdkit::Harness h;
  auto mock = h.Mock();
  // Covers both runs on this harness: neither a bad address nor the help flag may create an exec.
  EXPECT_CALL(*mock, ExecContainer(_, _, _)).Times(0);
  auto v6 = h.Run(CmdSsh, "::1 -- sh");
  EXPECT_EQ(v6.err, "ERROR ::1 is not container ipv4 ip: bad arguments\n");

  // The parser takes "-h" for the help flag: help, and no exec.
  auto parser = h.Run(CmdSsh, "10.8.0.21 df -h");
  EXPECT_NE(parser.out.find("USAGE:"), std::string::npos) << parser.out;

  // A new harness, since the first mock forbids every exec.
  cmdkit::Harness h2;
  auto mock2 = h2.Mock();
  EXPECT_CALL(*mock2, ExecContainer(_, _, _)).WillOnce(Return(Fail(MakeError("busy"))));
  EXPECT_EQ(h2.Run(CmdSsh, "10.8.0.21 -- sh").err, "ERROR fail to login: busy\n");

  cmdkit::Harness h3;
  auto mock3 = h3.Mock();
  EXPECT_CALL(*mock3, ExecContainer(_, _, _)).WillOnce(Return(Id("exec-1")));
  EXPECT_CALL(*mock3, StartContainerExec(_, _, _, _, _))
      .WillOnce([](auto&&, auto&&, auto&&, auto&&, vurnsdk::StartContainerExecOpts o) {
        Err e = MakeError("not a upgrade proto code: 200 teapot");
        o.Done(e);  // before any ready signal
        return e;
      });
  // With input as a terminal, the empty mode list below proves that raw mode waits for Ready,
  // which this stream does not call.
  h3.term->SetTerminal(term::Stream::kInput, true);
  auto refused = h3.Run(CmdSsh, "10.8.0.21 -- sh");
  EXPECT_EQ(refused.err, "ERROR not a upgrade proto code: 200 teapot\n");
  EXPECT_TRUE(h3.term->Modes().empty());
}

TEST(CmdSshTest, TerminalGoesRawAndFollowsTheWindow) {
  struct Case {
    term::WindowSize size;
    bool resized;
  };
  // Sizes are rows, then columns. A size with 0 rows and 80 columns is still reported; 0 by 0 is
  // not.
  for (const Case& c : {Case{{40, 120}, true}, Case{{0, 80}, true}, Case{{0, 0}, false}}) {
    SCOPED_TRACE(c.size.cols);
    cmdkit::Harness h;
    h.term->SetTerminal(term::Stream::kInput, true);
    h.term->SetTerminal(term::Stream::kOutput, true);
    h.term->SetSize(term::Stream::kOutput, c.size);
    auto mock = h.Mock();
    // The window watcher holds the client until the process ends, by design.
    ::testing::Mock::AllowLeak(mock.get());
    std::promise<vurnsdk::ResizeContainerExecTermArgs> resized;
    EXPECT_CALL(*mock, ExecContainer(_, _, _)).WillOnce(Return(Id("exec-1")));
    EXPECT_CALL(*mock, ResizeContainerExecTerm(_, "10.8.0.21", "exec-1", _))
        .Times(c.resized ? 1 : 0)
        .WillRepeatedly([&](auto&&, auto&&, auto&&, const vurnsdk::ResizeContainerExecTermArgs& a) {
          resized.set_value(a);
          return nullptr;
        });
    // Taken before the run, because the stream action waits on it and a promise gives out its
    // future only once.
    auto fut = resized.get_future();
    EXPECT_CALL(*mock, StartContainerExec(_, _, _, _, _))
        .WillOnce([&](auto&&, auto&&, auto&&, auto&&, vurnsdk::StartContainerExecOpts o) {
          EXPECT_TRUE(o.Ready());
          // Raw mode must already be on when Ready returns, and the restore must not have happened
          // yet.
          EXPECT_EQ(h.term->Modes(), std::vector<std::string>{"raw exit-on-interrupt"});
          if (c.resized) {
            // The session is kept open until the size arrives, so the command cannot end before
            // its report. The time limit turns a missing report into a failure, not a hang.
            EXPECT_EQ(fut.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            auto a = fut.get();
            EXPECT_EQ(a.Height, c.size.rows);
            EXPECT_EQ(a.Width, c.size.cols);
          }
          o.Done(nullptr);
          return Err();
        });
    auto got = h.Run(CmdSsh, "10.8.0.21 -- sh");
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(h.term->Modes(), (std::vector<std::string>{"raw exit-on-interrupt", "restore"}));
    // Let the watcher's first report end before the next case or the exit:
    // the reports run one at a time, so a change to no size, which sends
    // nothing, returns after it.
    if (c.resized) h.term->ChangeWindow({0, 0});
  }
}

// The window changes while the first report's answer is still on its way:
// the change is reported, after that answer, with the new size.
TEST(CmdSshTest, AResizeDuringTheFirstReportIsReportedAfterIt) {
  cmdkit::Harness h;
  h.term->SetTerminal(term::Stream::kInput, true);
  h.term->SetTerminal(term::Stream::kOutput, true);
  h.term->SetSize(term::Stream::kOutput, term::WindowSize{40, 120});
  auto mock = h.Mock();
  ::testing::Mock::AllowLeak(mock.get());
  // The resize actions hold this by shared pointer, so it lives as long as they do, even past the
  // end of the test body.
  struct Reports {
    // The first tells the stream action that a report is in progress; the second keeps that
    // report's answer back until the change is under way.
    std::promise<void> first_arrived, release_first;
    std::atomic<bool> first_answered{false};
    std::promise<std::pair<vurnsdk::ResizeContainerExecTermArgs, bool>> second;
  };
  auto reports = std::make_shared<Reports>();
  EXPECT_CALL(*mock, ExecContainer(_, _, _)).WillOnce(Return(Id("exec-1")));
  // Exactly two reports are allowed: the first blocks, the second records its size and whether the
  // first had been answered by then.
  EXPECT_CALL(*mock, ResizeContainerExecTerm(_, "10.8.0.21", "exec-1", _))
      .WillOnce([reports](auto&&, auto&&, auto&&, auto&&) {
        reports->first_arrived.set_value();
        reports->release_first.get_future().wait();
        reports->first_answered = true;
        return nullptr;
      })
      .WillOnce([reports](auto&&, auto&&, auto&&, const vurnsdk::ResizeContainerExecTermArgs& a) {
        reports->second.set_value({a, reports->first_answered.load()});
        return nullptr;
      });
  EXPECT_CALL(*mock, StartContainerExec(_, _, _, _, _))
      .WillOnce([&](auto&&, auto&&, auto&&, auto&&, vurnsdk::StartContainerExecOpts o) {
        EXPECT_TRUE(o.Ready());
        auto second = reports->second.get_future();
        EXPECT_EQ(reports->first_arrived.get_future().wait_for(std::chrono::seconds(60)),
                  std::future_status::ready);
        // Checked while the first report is still blocked: without a registered watcher the change
        // below would reach nobody.
        EXPECT_EQ(h.term->Watchers(), 1u) << "the window is not watched yet";
        // The scripted terminal calls the watchers on the caller's thread.
        std::promise<void> changing;
        // Needs its own thread. The watcher runs inside ChangeWindow and waits for the blocked
        // first report, so a call from here would never get to the release below.
        std::thread resize([&] {
          changing.set_value();
          h.term->ChangeWindow({50, 150});
        });
        changing.get_future().wait();
        reports->release_first.set_value();
        if (second.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
          auto [a, after_first] = second.get();
          EXPECT_EQ(a.Height, 50);
          EXPECT_EQ(a.Width, 150);
          EXPECT_TRUE(after_first) << "the reports overlapped";
        } else {
          ADD_FAILURE() << "the change was lost";
        }
        // Joined on both paths before returning: the thread uses a local promise by reference, and
        // destroying a thread that is still joinable ends the process.
        resize.join();
        o.Done(nullptr);
        return Err();
      });
  auto got = h.Run(CmdSsh, "10.8.0.21 -- sh");
  EXPECT_EQ(got.status, 0) << got.err;
}

}  // namespace
}  // namespace vurn
