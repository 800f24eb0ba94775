#include "cli/vurn/shared/output/output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>

#include "cli/utils/term/scripted_terminal.h"
#include "cli/vurn/shared/output/confirm.h"
#include "proc/ending.h"

namespace vurn {
namespace {

// The answer, how often the question was asked, and what the next reader
// still finds: nothing past the answer's word and the one character after it.
TEST(OutputTest, YesNoQuestion) {
  struct Case {
    std::string script;
    Answer answer;
    int asked;
    std::string left;
  };
  const Case cases[] = {
      {"\nrest\n", Answer::kYes, 1, "rest\n"},
      {"y\n", Answer::kYes, 1, ""},
      {"Y", Answer::kYes, 1, ""},
      {"  n  \n", Answer::kNo, 1, " \n"},
      {"N\nY\n", Answer::kNo, 1, "Y\n"},
      {"yes\nYes\ny\n", Answer::kYes, 3, ""},
      {"maybe\n", Answer::kEndOfInput, 2, ""},
      {"maybe", Answer::kEndOfInput, 2, ""},
      {"", Answer::kEndOfInput, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.script + "'");
    std::ostringstream out;
    auto t = std::make_shared<term::ScriptedTerminal>(c.script);
    Vurn v{.Out = &out, .Term = t};
    auto got = AskYesNo(v, "Stop 1%d? [Y/n]");
    ASSERT_TRUE(got) << ErrText(got.error());
    EXPECT_EQ(*got, c.answer);
    std::string asked;
    for (int i = 0; i < c.asked; ++i) asked += "Stop 1%d? [Y/n]";
    EXPECT_EQ(out.str(), asked);
    std::string left;
    while (auto line = t->ReadLine()) left += *line + "\n";
    EXPECT_EQ(left, c.left);
  }

  std::ostringstream out;
  auto broken = std::make_shared<term::ScriptedTerminal>("maybe\n");
  broken->SetReadError(MakeError("input/output error"));
  Vurn v{.Out = &out, .Term = broken};
  EXPECT_EQ(AskYesNo(v, "?").value_or(Answer::kYes), Answer::kEndOfInput);
  EXPECT_EQ(out.str(), "??");
}

// The typed name against the one asked for, and what the next reader finds;
// a prompt that cannot be written is the write's error and reads nothing.
TEST(OutputTest, ConfirmByRetyping) {
  struct Case {
    std::string script;
    bool matched;
    std::string left;
  };
  const Case cases[] = {
      {"shop\nrest\n", true, "rest\n"}, {"shop2\n", false, ""}, {"sho\n", false, ""},
      {"\nshop\n", false, "shop\n"},    {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.script + "'");
    std::ostringstream out;
    auto t = std::make_shared<term::ScriptedTerminal>(c.script);
    Vurn v{.Out = &out, .Term = t};
    auto got = ConfirmByRetyping(v, "type 'shop': ", "shop");
    ASSERT_TRUE(got) << ErrText(got.error());
    EXPECT_EQ(*got, c.matched);
    EXPECT_EQ(out.str(), "type 'shop': ");
    EXPECT_EQ(t->Rest(), c.left);
  }

  std::ostringstream closed;
  closed.setstate(std::ios::badbit);
  auto t = std::make_shared<term::ScriptedTerminal>("shop\n");
  Vurn v{.Out = &closed, .Term = t};
  auto got = ConfirmByRetyping(v, "type 'shop': ", "shop");
  ASSERT_FALSE(got);
  EXPECT_EQ(ErrText(got.error()), "write standard output: input/output error");
  EXPECT_EQ(t->Rest(), "shop\n");

  std::ostringstream out;
  Vurn no_terminal{.Out = &out};
  EXPECT_EQ(ConfirmByRetyping(no_terminal, "?", "shop").value_or(true), false);
}

// A reader gone before the first write: a command's output ends the process
// quietly with status 0 through the undo steps; a prompt fails, so the
// command never goes on without its answer.
int g_marker = -1;
TEST(OutputTest, AReaderThatLeftEndsTheOutputAndFailsThePrompt) {
  struct Case {
    const char* name;
    Err (*write)(Vurn&, std::string_view);
    std::string ended;  // "exit N, undone" or the child's own "returned: <error>"
  };
  const Case cases[] = {
      {"a listing", &WriteOut, "exit 0, undone"},
      {"a prompt", &AskOut, "exit 7, returned: write standard output: Broken pipe"},
  };
  for (const Case& c : cases) {
    int closed[2], marker[2], said[2];
    ASSERT_EQ(pipe(closed), 0);
    ASSERT_EQ(pipe(marker), 0);
    ASSERT_EQ(pipe(said), 0);
    close(closed[0]);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGPIPE, SIG_IGN);  // as the program's start does
      g_marker = marker[1];
      proc::AddUndoStep([](int) {
        (void)!write(g_marker, "u", 1);
        return -1;
      });
      dup2(closed[1], 1);
      Vurn v{.Out = &std::cout};
      Err e = c.write(v, "NAME  STATE\n");
      const std::string text = "returned: " + (e ? ErrText(e) : std::string("nothing"));
      (void)!write(said[1], text.data(), text.size());
      _exit(7);
    }
    close(closed[1]);
    close(marker[1]);
    close(said[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    char buf[256];
    const ssize_t n = read(said[0], buf, sizeof buf);
    char u = 0;
    const bool undone = read(marker[0], &u, 1) == 1;
    std::string ended = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                          : "signal " + std::to_string(WTERMSIG(status));
    if (undone) ended += ", undone";
    if (n > 0) ended += ", " + std::string(buf, static_cast<size_t>(n));
    EXPECT_EQ(ended, c.ended) << c.name;
    close(marker[0]);
    close(said[0]);
  }
}

}  // namespace
}  // namespace vurn
