/*
 * Tests the copy layer from the bottom up: the lexical path functions and the href parser run
 * through tables, then whole copies run in a real temporary directory. The last test forks
 * children that are signalled in the middle of a copy, or that hold an unfinished file open, since
 * neither state can be staged inside the test process itself. It then plants leftovers by hand
 * next to the target, and one more CopyFile both replaces the target and sweeps the directory.
 * What is still listed afterwards shows which files the sweep takes.
 */
#include "cli/vurn/commands/containers/filecopy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file/new_file.h"
#include "main/child.h"

namespace vurn::filecopy {
namespace {

TEST(FilecopyTest, LexicalPaths) {
  struct Case {
    const char* base;
    const char* target;
    const char* rel;  // "" when RelPath fails
    bool leaves;
  };
  // Both paths are cleaned before they are compared: /drop/../outside.txt becomes /outside.txt,
  // which from /drop is ../outside.txt and so leaves the base. A name like ..x merely starts with
  // two dots and stays inside. RelPath fails when one path is absolute and the other is not, and
  // when the base climbs above its start, as from ../a to b, where the way back down would need a
  // directory name the text does not give.
  const Case cases[] = {
      {"./tree", "tree/a/b", "a/b", false},
      {"/drop", "/drop/", ".", false},
      {"/drop", "/drop/../outside.txt", "../outside.txt", true},
      {"/drop", "/opt/x.txt", "../opt/x.txt", true},
      {"/drop", "/", "..", true},
      {"/drop/", "/drop/..x/y", "..x/y", false},
      {"/", "/../../etc", "etc", false},
      {"a", "/a/b", "", false},
      {"../a", "b", "", false},
  };
  for (const Case& c : cases) {
    auto rel = RelPath(c.base, c.target);
    // A failed RelPath is compared as "", so a row with an empty rel demands failure, and its
    // leaves value is not looked at.
    EXPECT_EQ(rel ? *rel : "", c.rel) << c.base << " " << c.target;
    if (rel) {
      EXPECT_EQ(LeavesBase(*rel), c.leaves) << *rel;
    }
  }
  EXPECT_EQ(CleanPath(""), ".");
  EXPECT_EQ(CleanPath("a/../.."), "..");
  EXPECT_EQ(CleanPath("//a//./b/"), "/a/b");
  EXPECT_EQ(JoinPath("/srv", "logs/../a.txt"), "/srv/a.txt");
}

TEST(FilecopyTest, HrefsNameContainerPaths) {
  struct Case {
    const char* href;
    const char* path;  // "" when refused
  };
  // Scheme, host, query and fragment are dropped and escapes are decoded, but a plus sign stays a
  // plus. The decoded path is not cleaned: %2e%2e comes out as a literal "..", so a caller still
  // has to check where the path leads. Broken escapes and an encoded NUL are refused.
  const Case cases[] = {
      {"/drop/a%20b.txt", "/drop/a b.txt"},
      {"/drop/h%23x", "/drop/h#x"},
      {"/drop/a+b", "/drop/a+b"},
      {"/drop/caf%c3%a9", "/drop/caf\xc3\xa9"},
      {"http://127.0.0.1:1/opt/x.txt", "/opt/x.txt"},
      {"https://host", "/"},
      {"//host/x", "/x"},
      {"/drop/q?x=1#f", "/drop/q"},
      {"/drop/%2e%2e/x", "/drop/../x"},
      {"/drop/a:b", "/drop/a:b"},
      {"/drop/%zz", ""},
      {"/drop/%4", ""},
      {"/drop/a%00b", ""},
  };
  for (const Case& c : cases) {
    auto path = HrefPath(c.href);
    EXPECT_EQ(path ? *path : "", c.path) << c.href;
  }
}

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// A body that gives some bytes and then has the process signalled.
struct SignalledBody : http::Body {
  int sig;
  int reads = 0;
  explicit SignalledBody(int s) : sig(s) {}
  Result<size_t> Read(char* buf, size_t n) override {
    // The first read delivers bytes and the second raises the signal, so the copy has already
    // taken data when it is interrupted.
    if (reads++ > 0) ::raise(sig);
    std::fill(buf, buf + std::min<size_t>(n, 100), 'x');
    return std::min<size_t>(n, 100);
  }
};

// A copy that SIGINT, SIGTERM or SIGHUP ends leaves the old file and no new
// one; the next copy into the directory removes what killed copies left
// there, and nothing of a live copy or of anyone else.
TEST(FilecopyTest, InterruptedCopiesLeaveNothing) {
  char tmpl[] = "/tmp/vurn-filecopy-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  std::ofstream(dir / "a.txt") << "old";
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      SignalledBody body(sig);
      // The _exit(0) below is reached only if the signal did not end the child, and then the
      // WIFSIGNALED check in the parent fails.
      CopyFile(nullptr, body, {.FilePath = (dir / "a.txt").string()});
      ::_exit(0);
    }
    int status = 0;
    ASSERT_TRUE(testchild::Wait(pid, &status, strsignal(sig)));
    // The child has to die of the signal itself, so a handler that cleans up and then exits with a
    // plain code would not pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(Names(dir), std::vector<std::string>{"a.txt"});
  }

  // A copy that runs in a PID namespace of its own holds its new file; the
  // sweep asks the lock, not the pid, and leaves it, however old.
  int ready[2], done[2];
  // The ready pipe carries the name of the held file to the test. The done pipe keeps the holder
  // alive until the test closes its write end.
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    // unshare moves only later children into the new PID namespace, hence the second fork; the
    // outer process just waits for the inner one. Where unshare is not permitted, the child goes
    // on by itself and still holds the file.
    if (::unshare(CLONE_NEWPID) == 0 && ::fork() != 0) {
      ::wait(nullptr);
      ::_exit(0);
    }
    auto held = file::NewFile::Make((dir / "a.txt").string(), {.tag = "scp"});
    std::string name = held ? (*held)->name() : "";
    (void)!::write(ready[1], name.data(), name.size());
    ::close(ready[1]);
    // Returns at end of file once the test closes done[1]. The child closed its own copy of that
    // end above; otherwise this read would never finish.
    char c;
    (void)!::read(done[0], &c, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char buf[256];
  // Waiting for the name also makes sure the held file exists before the sweep runs. An empty name
  // gives n == 0 and fails the test.
  ssize_t n = ::read(ready[0], buf, sizeof buf);
  ASSERT_GT(n, 0);
  const std::string running(buf, static_cast<size_t>(n));
  const std::string prefix = file::NewFilePrefix("a.txt", 25), hex = "0123456789abcdef";
  // killed and young both end in 16 hex digits after the tag and differ in age. other_kind is as
  // old as killed, but its ending does not have that form.
  const std::string killed = prefix + "scp-" + hex, young = prefix + "scp-" + hex.substr(1) + "0",
                    other_kind = prefix + "scp-x";
  for (const std::string& name : {killed, young, other_kind}) std::ofstream(dir / name) << "part";
  fs::create_symlink("a.txt", dir / (prefix + "scp-" + hex.substr(2) + "01"));
  // Leaves the access time alone and sets the modification time two hours back.
  struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 7200, 0}};
  // running is made old as well, so only its lock can save it from the sweep.
  for (const std::string& name : {killed, running, other_kind}) {
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0) << name;
  }
  http::BytesBody body(std::string("new"));
  ASSERT_EQ(CopyFile(nullptr, body, {.FilePath = (dir / "a.txt").string()}), nullptr);
  // Of everything planted, only killed is gone.
  std::vector<std::string> want = {running, young, other_kind,
                                   prefix + "scp-" + hex.substr(2) + "01", "a.txt"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Names(dir), want);
  std::ifstream got(dir / "a.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(got), {}), "new");
  ::close(done[1]);
  ASSERT_EQ(::waitpid(other, nullptr, 0), other);
  ::close(ready[0]);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vurn::filecopy
