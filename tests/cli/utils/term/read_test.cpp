// The reading rules over a script, and the descriptor reader over pipes and
// socket pairs: an answer takes nothing beyond itself from the descriptor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/utils/term/scripted_terminal.h"
#include "cli/utils/term/terminal.h"
#include "main/child.h"

namespace vurn::term {
namespace {

// One read by its letter (w word, l line, i integer) and what it gave:
// the answer, "<end>", or "error: " and the text.
std::string Read(Terminal& t, char op) {
  // The end is told apart by comparing with ErrEndOfInput, so a read that fails for another reason
  // shows as "error: " and never passes for "<end>".
  auto show = [](const Err& e) {
    return e == ErrEndOfInput ? std::string("<end>") : "error: " + ErrText(e);
  };
  if (op == 'i') {
    Result<int64_t> n = t.ReadInt();
    return n ? std::to_string(*n) : show(n.error());
  }
  Result<std::string> s = op == 'w' ? t.ReadWord() : t.ReadLine();
  return s ? *s : show(s.error());
}

// Each case runs its reads in order on one terminal, so what a read takes beyond its answer
// decides what the next one sees. After one word from "alice  bob\n" the rest is " bob\n": the
// first blank went with the word, the second stayed.
TEST(TermReadTest, WordsLinesAndIntegers) {
  struct Case {
    const char* name;
    std::string script;
    // One letter per read, so want has one entry for each letter here.
    std::string ops;
    std::vector<std::string> want;
    std::string rest;
  };
  // In "acct.web 1\nrest\n" the word takes the blank after it, so the line read next gives "1" and
  // not " 1". In "a\r\r\n" just the carriage return next to the line feed belongs to the line end,
  // which leaves "a\r".
  const Case cases[] = {
      {"blanks before and between words", " \talice bob\n", "www", {"alice", "bob", "<end>"}, ""},
      {"a word takes one character after it", "alice  bob\n", "w", {"alice"}, " bob\n"},
      {"empty line is the empty answer", "\n\r\nx", "www", {"", "", "x"}, ""},
      {"crlf ends a word as one line end", "carol\r\nnext", "w", {"carol"}, "next"},
      {"lone carriage return is a blank", "a\rb\n", "ww", {"a", "b"}, ""},
      {"blanks then end", "  ", "w", {"<end>"}, ""},
      {"last word without line end", "tail", "ww", {"tail", "<end>"}, ""},
      {"line keeps its blanks",
       " first line \r\nsecond",
       "lll",
       {" first line ", "second", "<end>"},
       ""},
      {"empty line", "\n", "ll", {"", "<end>"}, ""},
      {"only the last carriage return is the line end", "a\r\r\n", "l", {"a\r"}, ""},
      {"word then the rest of its line", "acct.web 1\nrest\n", "wl", {"acct.web", "1"}, "rest\n"},
      {"integers",
       "7\n-1\n+3\n-9223372036854775808 9223372036854775807\n",
       "iiiiii",
       {"7", "-1", "3", "-9223372036854775808", "9223372036854775807", "<end>"},
       ""},
      {"not integers, each consumed",
       "x\n\n+-1\n12x\n-\n9223372036854775808\n-99999999999999999999\n5",
       "iiiiiiii",
       {"error: parsing \"x\": invalid syntax", "error: parsing \"\": invalid syntax",
        "error: parsing \"+-1\": invalid syntax", "error: parsing \"12x\": invalid syntax",
        "error: parsing \"-\": invalid syntax",
        "error: parsing \"9223372036854775808\": value out of range",
        "error: parsing \"-99999999999999999999\": value out of range", "5"},
       ""},
  };
  for (const Case& c : cases) {
    ScriptedTerminal t(c.script);
    std::vector<std::string> got;
    // Reading goes on after an error, which shows that a rejected integer has used up its line:
    // after "x" the next integer read meets the empty line, and the last one still gets 5.
    for (char op : c.ops) got.push_back(Read(t, op));
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(t.Rest(), c.rest) << c.name;
  }
}

TEST(TermReadTest, ReadErrorIsNotTheEnd) {
  const Err broken = MakeError("input/output error");
  ScriptedTerminal t("ab\n");
  t.SetReadError(broken);
  // The line feed ends the word, so this read finishes before the script runs out and the error is
  // reached.
  EXPECT_EQ(t.ReadWord().value_or("?"), "ab");
  EXPECT_EQ(t.ReadLine().error(), broken);
  // The error stays set, so a second read at the same place gets it again.
  EXPECT_EQ(t.ReadInt().error(), broken);

  // A descriptor that cannot be read is an error, never the end.
  auto closed = NewTerminal(-1, -1);
  // Reading descriptor -1 fails with EBADF, whose system text is the one expected below.
  Result<std::string> w = closed->ReadWord();
  ASSERT_FALSE(w);
  EXPECT_NE(w.error(), ErrEndOfInput);
  EXPECT_EQ(ErrText(w.error()), "Bad file descriptor");
}

// With echo off, the change of mode comes before the first byte is read. When it is refused, the
// answer must stay in the input, and there is nothing to restore.
TEST(TermReadTest, EchoOffNeedsATerminalAndRestores) {
  struct Case {
    const char* name;
    bool tty;
    // Null lets the change of mode succeed.
    Err mode_error;
    std::string want;  // answer, or error text
    std::vector<std::string> modes;
    std::string rest;
  };
  const Err refused = MakeError("operation not permitted");
  const Case cases[] = {
      {"terminal", true, nullptr, "s3cret", {"no-echo", "restore"}, "next\n"},
      {"not a terminal: nothing read", false, nullptr, "not a terminal", {}, "s3cret\nnext\n"},
      {"mode refused: nothing read",
       true,
       refused,
       "operation not permitted",
       {},
       "s3cret\nnext\n"},
  };
  for (const Case& c : cases) {
    // The first line is a single word, so reading a word and reading a line must give the same
    // answer, the same modes and the same rest.
    for (bool word : {false, true}) {
      ScriptedTerminal t("s3cret\nnext\n");
      t.SetTerminal(Stream::kInput, c.tty);
      t.SetModeError(c.mode_error);
      Result<std::string> got = word ? t.ReadWord(Echo::kOff) : t.ReadLine(Echo::kOff);
      EXPECT_EQ(got ? *got : ErrText(got.error()), c.want) << c.name << " word=" << word;
      EXPECT_EQ(t.Modes(), c.modes) << c.name << " word=" << word;
      // The mode call sets the held flag and Restore clears it, so a read that returned with echo
      // still off would show here.
      EXPECT_FALSE(t.Held()) << c.name << " word=" << word;
      EXPECT_EQ(t.Rest(), c.rest) << c.name << " word=" << word;
    }
  }
}

// The prompt looks at the terminal from inside the read, which fixes the order: echo off, prompt,
// first byte. Without a terminal the prompt is still shown, and the read then fails with the input
// untouched.
TEST(TermReadTest, PromptShowsOnceEchoIsOffAndBeforeAnythingIsRead) {
  for (bool tty : {true, false}) {
    ScriptedTerminal t("s3cret\nnext\n");
    t.SetTerminal(Stream::kInput, tty);
    std::vector<std::string> seen;
    // Modes and Rest lock the terminal's mutex, which is not recursive, so the read must hold no
    // lock while it calls the prompt.
    auto prompt = [&] {
      seen = t.Modes();
      seen.push_back("prompt, unread: " + t.Rest());
      // A bare nullptr would make the lambda return std::nullptr_t instead of Err.
      return Err(nullptr);
    };
    Result<std::string> got = t.ReadLine(Echo::kOff, prompt);
    std::vector<std::string> want = {"prompt, unread: s3cret\nnext\n"};
    if (tty) want.insert(want.begin(), "no-echo");
    EXPECT_EQ(seen, want) << tty;
    EXPECT_EQ(got ? *got : ErrText(got.error()), tty ? "s3cret" : "not a terminal") << tty;
    EXPECT_FALSE(t.Held()) << tty;
  }

  // A prompt that fails ends the read with its own error. Nothing is read, but echo was already
  // off by then, so it has to be restored.
  ScriptedTerminal t("s3cret\n");
  t.SetTerminal(Stream::kInput, true);
  const Err closed = MakeError("write standard output: closed");
  Result<std::string> got = t.ReadWord(Echo::kOff, [&] { return closed; });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), closed);
  EXPECT_EQ(t.Rest(), "s3cret\n");
  EXPECT_EQ(t.Modes(), (std::vector<std::string>{"no-echo", "restore"}));
}

// What is left on the descriptor, as a child process reading it to its end
// sees it.
std::string ChildReadsRest(int fd) {
  // The caller must have closed the writing end of fd before this call. Otherwise the child never
  // sees the end of its input, and the parent waits for it without end.
  int out[2];
  if (pipe(out) != 0) return "<pipe failed>";
  // The child shares the open descriptor but not the reader's memory, so bytes the reader had
  // taken in ahead of its answers would be missing from the rest.
  pid_t pid = fork();
  if (pid == 0) {
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
      if (write(out[1], buf, static_cast<size_t>(n)) != n) _exit(1);
    }
    // _exit skips the exit handlers and the buffered output copied from the test process, which
    // would otherwise run or appear twice.
    _exit(0);
  }
  // While the parent holds this end open, its own read loop below would never get to the end.
  close(out[1]);
  std::string rest;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) rest.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  // The pipe is drained before the wait, so the child cannot be stuck writing to a full pipe.
  EXPECT_TRUE(testchild::Wait(pid, &status, "the child reading the rest"));
  return rest;
}

TEST(TermReadTest, DescriptorReaderLeavesTheRest) {
  struct Case {
    const char* name;
    bool socket;
    std::string input;
    std::string ops;
    std::vector<std::string> want;
    std::string rest;
  };
  // In the socket case the word takes "bob\r\n", the integer "  7\r\n" and the line "line
  // two\r\n", so exactly "rest" is left.
  const Case cases[] = {
      {"pipe", false, "alice\n2\nthe rest\n", "wi", {"alice", "2"}, "the rest\n"},
      {"socket pair, crlf",
       true,
       "bob\r\n  7\r\nline two\r\nrest",
       "wil",
       {"bob", "7", "line two"},
       "rest"},
      {"pipe, word then its line", false, "acct.web 1\nrest", "wl", {"acct.web", "1"}, "rest"},
  };
  for (const Case& c : cases) {
    int fds[2];
    // A pipe is read at index 0 and written at index 1. Either end of a socket pair does both, so
    // the same indexes fit.
    ASSERT_EQ(c.socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, fds) : pipe(fds), 0) << c.name;
    // Nobody reads yet, so an input has to fit in the kernel's buffer or this write would block.
    ASSERT_EQ(write(fds[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()))
        << c.name;
    close(fds[1]);
    {
      // The terminal is gone before the child reads, and the descriptor is still used and closed
      // by the test after that, so the terminal must not close it.
      auto t = NewTerminal(fds[0], fds[0]);
      EXPECT_FALSE(t->IsTerminal(Stream::kInput)) << c.name;
      std::vector<std::string> got;
      for (char op : c.ops) got.push_back(Read(*t, op));
      EXPECT_EQ(got, c.want) << c.name;
    }
    EXPECT_EQ(ChildReadsRest(fds[0]), c.rest) << c.name;
    close(fds[0]);
  }
}

}  // namespace
}  // namespace vurn::term
