#include "file/file.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/vurn/config/testutil.h"
#include "file/new_file.h"

namespace vurn::file {
namespace {

using vurn::testing::Exists;
using vurn::testing::InChild;
using vurn::testing::kNobody;
using vurn::testing::ReadFile;
using vurn::testing::TempDir;
using vurn::testing::WriteFile;

const std::string kOld = "{\"old\": \"" + std::string(100, 'o') + "\"}";
const std::string kNew = "{\"new\": \"" + std::string(3000, 'n') + "\"}";

std::string Outcome(const tl::expected<std::string, Failure>& read) {
  return read ? "text " + *read : read.error().AsError()->Text();
}
std::string Outcome(const Done& saved) { return saved ? "saved" : saved.error().AsError()->Text(); }

// The names in `dir` other than `keep`: what a save left behind.
std::string Others(const std::string& dir, const std::string& keep) {
  std::string out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename();
    if (name != keep && name != "fill" && !name.starts_with("inode")) out += " " + name;
  }
  return out;
}

// Where a case's save runs: as it is, as the user 65534 in a folder it may
// not write, on a full tmpfs of its own, or under a file-size limit.
enum class Where { kHere, kReadOnlyFolder, kFullDisk, kSizeLimit };

struct Case {
  const char* name;
  Where where;
  // Makes the target in `dir` and returns its path.
  std::function<std::string(const std::string& dir)> make;
  const char* read;  // the read's outcome starts with this
  const char* save;  // the save's outcome starts with this, or holds it
  // What must hold after the save; "" when it does.
  std::function<std::string(const std::string& dir, const std::string& path)> after;
  bool cache = false;  // read and saved as the shared /tmp cache is
};

std::string Holds(const std::string& path, const std::string& want) {
  return ReadFile(path) == want ? "" : "holds \"" + ReadFile(path).substr(0, 40) + "\"";
}

void FillDisk(const std::string& dir) {
  int fd = open((dir + "/fill").c_str(), O_WRONLY | O_CREAT, 0600);
  const std::string block(4096, 'f');
  while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
  }
  while (fd >= 0 && write(fd, "f", 1) > 0) {
  }
  if (fd >= 0) close(fd);
}

// Runs the read and the save of `c` where it says; "skip: ..." when this
// machine cannot set the case up.
std::string RunCase(const Case& c, const std::string& dir) {
  return InChild([&]() -> std::string {
    if (c.where == Where::kFullDisk &&
        (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
         mount("none", dir.c_str(), "tmpfs", 0, "size=64k,nr_inodes=16"))) {
      return "skip: no private tmpfs here: " + std::string(strerror(errno));
    }
    const std::string path = c.make(dir);
    if (c.where == Where::kFullDisk) FillDisk(dir);
    if (c.where == Where::kReadOnlyFolder) {
      if (lchown(path.c_str(), kNobody, kNobody) || chown(dir.c_str(), kNobody, kNobody) ||
          chmod(dir.c_str(), 0500) || setgroups(0, nullptr) || setgid(kNobody) || setuid(kNobody)) {
        return "skip: cannot become 65534";
      }
    }
    if (c.where == Where::kSizeLimit) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim = {1000, 1000};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return "skip: no file-size limit";
    }
    ReadOptions read{.max_bytes = 1 << 20};
    SaveOptions save{.in_place = InPlace::kPaddedWhenStuck, .sweep = true};
    if (c.cache) {
      read = {.max_bytes = 1 << 20, .no_links = true, .own_only = true};
      save = {.links = Links::kReplace, .owner = Owner::kPrivate, .own_only = true};
    }
    std::string out = "read: " + Outcome(ReadWhole(path, read)) + "\n";
    out += "save: " + Outcome(SaveWhole(path, kNew, save)) + "\n";
    std::string after = c.after(dir, path);
    if (!after.empty()) out += "after: " + after + "\n";
    return out;
  });
}

TEST(FileUnit, TargetsAndOperations) {
  auto regular = [](const std::string& dir) {
    WriteFile(dir + "/t", kOld);
    return dir + "/t";
  };
  auto replaced = [](const std::string& dir, const std::string& path) {
    std::string e = Holds(path, kNew);
    std::string left = Others(dir, "t");
    return e + (left.empty() ? "" : " left:" + left);
  };
  auto untouched = [](const std::string& dir, const std::string& path) {
    return Holds(path, kOld) + Others(dir, "t");
  };
  auto is_node = [](mode_t type) {
    return [type](const std::string& dir, const std::string& path) {
      struct stat st;
      bool same = lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
      return (same ? "" : std::string("the node was replaced")) + Others(dir, "t");
    };
  };
  const std::string long_name(250, 'l');
  const Case cases[] = {
      {"a regular file", Where::kHere, regular, "text {\"old\"", "saved", replaced},
      {"a link to one", Where::kHere,
       [&](const std::string& dir) {
         regular(dir);
         symlink("t", (dir + "/l").c_str());
         return dir + "/l";
       },
       "text {\"old\"", "saved",
       [](const std::string& dir, const std::string& path) {
         return Holds(dir + "/t", kNew) +
                (std::filesystem::is_symlink(path) ? "" : " the link is gone");
       }},
      {"a dangling link", Where::kHere,
       [](const std::string& dir) {
         symlink("t", (dir + "/l").c_str());
         return dir + "/l";
       },
       "open ", "saved",
       [](const std::string& dir, const std::string&) { return Holds(dir + "/t", kNew); }},
      {"a link loop", Where::kHere,
       [](const std::string& dir) {
         symlink("t", (dir + "/l").c_str());
         symlink("l", (dir + "/t").c_str());
         return dir + "/l";
       },
       "open ", "open ",
       [](const std::string& dir, const std::string&) {
         return std::filesystem::is_symlink(dir + "/t") ? "" : "the loop changed";
       }},
      {"a FIFO", Where::kHere,
       [](const std::string& dir) {
         mkfifo((dir + "/t").c_str(), 0600);
         return dir + "/t";
       },
       "open ", "open ", is_node(S_IFIFO)},
      {"a character device", Where::kHere,
       [](const std::string& dir) {
         mknod((dir + "/t").c_str(), S_IFCHR | 0600, makedev(1, 3));
         return dir + "/t";
       },
       "open ", "open ", is_node(S_IFCHR)},
      {"a folder", Where::kHere,
       [](const std::string& dir) {
         mkdir((dir + "/t").c_str(), 0700);
         return dir + "/t";
       },
       "open ", "open ", is_node(S_IFDIR)},
      {"a name of 250 bytes", Where::kHere,
       [&](const std::string& dir) {
         WriteFile(dir + "/" + long_name, kOld);
         return dir + "/" + long_name;
       },
       "text {\"old\"", "saved",
       [&](const std::string& dir, const std::string& path) {
         return Holds(path, kNew) + Others(dir, long_name);
       }},
      {"a read-only folder", Where::kReadOnlyFolder, regular, "text {\"old\"", "saved",
       [](const std::string& dir, const std::string& path) {
         return Holds(path, kNew) + Others(dir, "t");
       }},
      {"a full disk", Where::kFullDisk, regular, "text {\"old\"", "No space left on device",
       untouched},
      {"a file-size limit", Where::kSizeLimit, regular, "text {\"old\"", "File too large",
       untouched},
      {"the cache of another user", Where::kHere,
       [&](const std::string& dir) {
         regular(dir);
         lchown((dir + "/t").c_str(), kNobody, kNobody);
         return dir + "/t";
       },
       "open ", "open ", untouched, /*cache=*/true},
      {"the cache as a link of our own", Where::kHere,
       [](const std::string& dir) {
         symlink("/dev/null", (dir + "/t").c_str());
         return dir + "/t";
       },
       "open ", "saved",
       [](const std::string& dir, const std::string& path) {
         return Holds(path, kNew) + (std::filesystem::is_symlink(path) ? " still a link" : "") +
                Others(dir, "t");
       },
       /*cache=*/true},
  };
  const bool root = geteuid() == 0;
  for (const Case& c : cases) {
    if (!root && c.where != Where::kHere) {
      std::cout << "skipped: " << c.name << ": needs root\n";
      continue;
    }
    TempDir dir;
    std::string got = RunCase(c, dir.path());
    if (got.starts_with("skip: ")) {
      std::cout << "skipped: " << c.name << ": " << got << "\n";
      continue;
    }
    SCOPED_TRACE(std::string(c.name) + ":\n" + got);
    size_t save_at = got.find("\nsave: ");
    ASSERT_NE(save_at, std::string::npos);
    std::string read = got.substr(6, save_at - 6);
    std::string save = got.substr(save_at + 7);
    EXPECT_TRUE(read.starts_with(c.read)) << "read";
    EXPECT_NE(save.find(c.save), std::string::npos) << "save";
    EXPECT_EQ(got.find("after: "), std::string::npos) << "after";
  }
}

// A rename goes over a regular file or to a free name, and syncs the folder;
// over anything else it is refused with both names left as they were.
TEST(FileUnit, RenamesOnlyOverRegularFiles) {
  Ops no_rename;
  no_rename.renameat = [](int, const char*, int, const char*) {
    errno = EXDEV;
    return -1;
  };
  Ops no_sync;
  no_sync.fsync = [](int) {
    errno = EIO;
    return -1;
  };
  // What is at "to" afterwards: its type, the text of a regular file and
  // where a link points.
  auto at = [](const std::string& path) -> std::string {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "nothing";
    if (S_ISREG(st.st_mode)) return "file " + ReadFile(path);
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISDIR(st.st_mode)) return "folder";
    if (S_ISLNK(st.st_mode)) return "link to " + std::filesystem::read_symlink(path).string();
    return "other";
  };
  struct Case {
    const char* name;
    std::function<void(const std::string& to)> make;
    const Ops* ops;
    std::string outcome;  // "@" stands for the folder
    std::string from_after;
    std::string to_after;
  };
  const std::string refused = "rename @/to: not a regular file";
  const Case cases[] = {
      {"a regular file", [](const std::string& to) { WriteFile(to, "old"); }, nullptr, "saved",
       "nothing", "file new"},
      {"no file", [](const std::string&) {}, nullptr, "saved", "nothing", "file new"},
      {"a FIFO", [](const std::string& to) { mkfifo(to.c_str(), 0600); }, nullptr, refused,
       "file new", "fifo"},
      {"a link to /dev/null", [](const std::string& to) { symlink("/dev/null", to.c_str()); },
       nullptr, refused, "file new", "link to /dev/null"},
      {"a link to a regular file",
       [](const std::string& to) {
         WriteFile(to + "-old", "old");
         symlink("to-old", to.c_str());
       },
       nullptr, refused, "file new", "link to to-old"},
      {"a folder", [](const std::string& to) { mkdir(to.c_str(), 0700); }, nullptr, refused,
       "file new", "folder"},
      {"the rename fails", [](const std::string& to) { WriteFile(to, "old"); }, &no_rename,
       "rename @/from: " + std::string(strerror(EXDEV)), "file new", "file old"},
      {"the folder's sync fails", [](const std::string& to) { WriteFile(to, "old"); }, &no_sync,
       "sync @: " + std::string(strerror(EIO)), "nothing", "file new"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string from = dir / "from", to = dir / "to";
    WriteFile(from, "new");
    c.make(to);
    std::string want = c.outcome;
    if (size_t i = want.find('@'); i != std::string::npos) want.replace(i, 1, dir.path());
    EXPECT_EQ(Outcome(Rename(from, to, c.ops)), want) << c.name;
    EXPECT_EQ(at(from), c.from_after) << c.name;
    EXPECT_EQ(at(to), c.to_after) << c.name;
  }
}

// A written new file takes its target's place with the target's owner and
// mode (set-id bits too, so the owner goes first), or 0600, or the mode it
// was made with when there is no target; it says whether the rename was made.
TEST(FileUnit, ACommitKeepsOwnerAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to 65534";
  int fsyncs = 0;
  static int* g_fsyncs;
  g_fsyncs = &fsyncs;
  // The file's sync passes, the folder's fails.
  const Ops folder_fails{
      .fsync = [](int fd) { return ++*g_fsyncs == 2 ? (errno = EIO, -1) : ::fsync(fd); }};
  struct Case {
    const char* name;
    std::function<void(const std::string& to)> make;
    CommitOptions options;
    std::string outcome;   // "@" stands for the folder
    std::string to_after;  // "<text> <mode> <uid>", or "link"
    bool renamed = false;
  };
  const std::string refused = "rename @/to: not a regular file";
  auto foreign = [](mode_t mode) {
    return [mode](const std::string& to) {
      WriteFile(to, "old");
      ASSERT_EQ(chown(to.c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(chmod(to.c_str(), mode), 0);
    };
  };
  const Case cases[] = {
      {"another's file", foreign(0640), {}, "saved", "new 640 65534"},
      {"another's program, set-uid", foreign(04755), {}, "saved", "new 4755 65534"},
      {"private", foreign(0644), {.owner = Owner::kPrivate}, "saved", "new 600 0"},
      {"no target", [](const std::string&) {}, {}, "saved", "new 604 0"},
      {"a link",
       [](const std::string& to) { symlink("/dev/null", to.c_str()); },
       {},
       refused,
       "link"},
      {"a link replaced",
       [](const std::string& to) { symlink("/dev/null", to.c_str()); },
       {.over_link = true},
       "saved",
       "new 604 0"},
      {"the folder's sync fails",
       foreign(0640),
       {.ops = &folder_fails},
       "sync @: " + std::string(strerror(EIO)),
       "new 640 65534",
       true},
  };
  for (const Case& c : cases) {
    fsyncs = 0;
    TempDir dir;
    const std::string from = dir / "from", to = dir / "to";
    WriteFile(from, "");
    ASSERT_EQ(chmod(from.c_str(), 0604), 0);
    c.make(to);
    Fd fd(open(from.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(WriteAll(fd.get(), "new")) << c.name;
    std::string want = c.outcome;
    if (size_t i = want.find('@'); i != std::string::npos) want.replace(i, 1, dir.path());
    Done done = Commit(fd.get(), from, to, c.options);
    EXPECT_EQ(Outcome(done), want) << c.name;
    EXPECT_EQ(!done && done.error().renamed, c.renamed) << c.name;
    struct stat st;
    std::string after = "nothing";
    if (lstat(to.c_str(), &st) == 0) {
      after = S_ISLNK(st.st_mode)
                  ? "link"
                  : fmt::format("{} {:o} {}", ReadFile(to), st.st_mode & 07777, st.st_uid);
    }
    EXPECT_EQ(after, c.to_after) << c.name;
    EXPECT_EQ(access(from.c_str(), F_OK) == 0, !done && !c.renamed) << c.name << ": from";
  }
  // Names in a folder held open: the working directory plays no part.
  TempDir dir;
  WriteFile(dir / "from", "");
  Fd folder(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  Fd fd(open((dir / "from").c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(WriteAll(fd.get(), "new"));
  EXPECT_EQ(Outcome(Commit(fd.get(), "from", "to", {.dir = folder.get()})), "saved");
  EXPECT_EQ(ReadFile(dir / "to"), "new");
}

TEST(FileUnit, ReadsAreBounded) {
  TempDir dir;
  WriteFile(dir / "f", std::string(11, 'x'));
  EXPECT_EQ(Outcome(ReadWhole(dir / "f", {.max_bytes = 11})), "text " + std::string(11, 'x'));
  EXPECT_EQ(Outcome(ReadWhole(dir / "f", {.max_bytes = 10})),
            "read " + (dir / "f") + ": larger than 10 bytes");
  EXPECT_EQ(Outcome(ReadWhole("/dev/zero", {.max_bytes = 10})),
            "open /dev/zero: not a regular file");
  auto missing = ReadWhole(dir / "none", {.max_bytes = 10});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().missing());
  EXPECT_FALSE(ReadWhole(dir.path(), {.max_bytes = 10}).error().missing()) << "a folder";
}

// A pipe is read to its end where the caller allows one, and never past the
// bound however much it brings.
TEST(FileUnit, PipesWhereAllowed) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
  EXPECT_TRUE(Outcome(ReadWhole(path, {.max_bytes = 10})).ends_with("not a regular file"));
  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  close(fds[1]);
  EXPECT_EQ(Outcome(ReadWhole(path, {.max_bytes = 10, .allow_pipe = true})), "text abc");
  close(fds[0]);
}

// The calls of a save counted, and the process ended just before the one
// numbered g_stop_at, as a SIGKILL there would.
int g_calls = 0;
int g_stop_at = 0;
std::string g_call;
void Before(const char* call) {
  g_call = call;
  if (++g_calls == g_stop_at) _exit(3);
}
const Ops kStoppingOps{
    .write = [](int fd, const void* p, size_t n) { return Before("write"), ::write(fd, p, n); },
    .fsync = [](int fd) { return Before("fsync"), ::fsync(fd); },
    .pwrite = [](int fd, const void* p, size_t n,
                 off_t at) { return Before("pwrite"), ::pwrite(fd, p, n, at); },
    .ftruncate = [](int fd, off_t size) { return Before("ftruncate"), ::ftruncate(fd, size); },
};

// Saved in place (a folder the user may not write), the store is valid JSON
// holding the old or the new text whichever call of the save the process
// ends before, for a longer and for a shorter new text.
TEST(FileUnit, InPlaceSaveIsValidBetweenAnyTwoCalls) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become 65534 in a folder it may not write";
  const std::string shorter = "{\"s\": 1}";
  for (const std::string* want : {&kNew, &shorter}) {
    for (int stop = 1;; ++stop) {
      TempDir dir;
      const std::string path = dir / "vurn.json";
      WriteFile(path, kOld);
      std::string got = InChild([&]() -> std::string {
        if (chown(path.c_str(), kNobody, kNobody) || chown(dir.path().c_str(), kNobody, kNobody) ||
            chmod(dir.path().c_str(), 0500) || setgid(kNobody) || setuid(kNobody)) {
          return "cannot become 65534";
        }
        g_stop_at = stop;
        auto saved =
            SaveWhole(path, *want, {.in_place = InPlace::kPaddedWhenStuck, .ops = &kStoppingOps});
        return saved ? "saved after " + std::to_string(g_calls) : Outcome(saved);
      });
      std::string text = ReadFile(path);
      std::string trimmed = text.substr(0, text.find_last_not_of(' ') + 1);
      EXPECT_TRUE(trimmed == kOld || trimmed == *want)
          << "stopped before call " << stop << ": " << text.substr(0, 60);
      EXPECT_TRUE(nlohmann::json::accept(text)) << "stopped before call " << stop;
      if (got.starts_with("saved")) {
        EXPECT_EQ(text, *want);
        EXPECT_GE(stop, 4) << "grown, written, synced and cut: " << got;
        break;
      }
      ASSERT_EQ(got, "") << "the save ended early, stop " << stop;
      ASSERT_LT(stop, 10);
    }
  }
}

// A file mounted over the target cannot be renamed over: it is rewritten in
// place instead, and the new file goes.
TEST(FileUnit, ABusyTargetIsWrittenInPlace) {
  TempDir dir;
  WriteFile(dir / "t", kOld);
  const Ops busy{.renameat = [](int, const char*, int, const char*) { return errno = EBUSY, -1; }};
  EXPECT_EQ(
      Outcome(SaveWhole(dir / "t", kNew, {.in_place = InPlace::kPaddedWhenStuck, .ops = &busy})),
      "saved");
  EXPECT_EQ(ReadFile(dir / "t"), kNew);
  EXPECT_EQ(Others(dir.path(), "t"), "");
  EXPECT_EQ(Outcome(SaveWhole(dir / "t", kOld, {.ops = &busy})),
            "rename " + (dir / "t") + ": " + std::strerror(EBUSY));
}

// The names in `dir` but `keep`, hidden ones included.
std::string LeftBeside(const std::string& dir, const std::string& keep) {
  std::string out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename() != keep) out += " " + e.path().filename().string();
  }
  return out;
}

// How the child that ran `step` ended: "signal N", "exit N".
std::string Ending(const std::function<void()>& step) {
  pid_t pid = fork();
  if (pid == 0) {
    step();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                             : "exit " + std::to_string(WEXITSTATUS(status));
}

// The call of a hooked Ops at which the child raises g_raise.
std::string g_raise_at;
int g_raise = 0;
void RaiseAt(const char* call) {
  if (g_raise_at == call) raise(g_raise);
}
const Ops kRaisingOps{
    .write = [](int fd, const void* p, size_t n) { return RaiseAt("write"), ::write(fd, p, n); },
    .fsync = [](int fd) { return RaiseAt("fsync"), ::fsync(fd); },
    .renameat = [](int a, const char* f, int b,
                   const char* t) { return RaiseAt("rename"), ::renameat(a, f, b, t); },
    .close = [](int fd) { return RaiseAt("close"), ::close(fd); },
};
// The same, where no unnamed file can be made: the fallback's names.
const Ops kRaisingNamedOps{
    .write = kRaisingOps.write,
    .fsync = kRaisingOps.fsync,
    .renameat = kRaisingOps.renameat,
    .close = kRaisingOps.close,
    .openat =
        [](int dir, const char* name, int flags, mode_t mode) {
          if (flags & O_TMPFILE & ~O_DIRECTORY) return errno = EOPNOTSUPP, -1;
          return ::openat(dir, name, flags, mode);
        },
};

// An ending signal at each step of a save: the save goes on to its end
// (the signals are deferred from the new file's creation to its rename),
// the child dies by the signal, and the target holds the new text with
// nothing beside it.
TEST(FileUnit, AnEndingSignalDuringASaveWaitsForItsRename) {
  for (const Ops* ops : {&kRaisingOps, &kRaisingNamedOps}) {
    for (const char* at : {"write", "fsync", "close", "rename"}) {
      SCOPED_TRACE(std::string(at) + (ops == &kRaisingOps ? "" : ", named"));
      TempDir dir;
      WriteFile(dir / "t", kOld);
      EXPECT_EQ(Ending([&] {
                  g_raise_at = at;
                  g_raise = SIGTERM;
                  if (!SaveWhole(dir / "t", kNew, {.ops = ops})) _exit(1);
                }),
                "signal " + std::to_string(SIGTERM));
      EXPECT_EQ(ReadFile(dir / "t"), kNew);
      EXPECT_EQ(LeftBeside(dir.path(), "t"), "");
    }
  }
}

// A file being made, stopped at each of its steps by an ending signal or a
// kill: the signal removes it (committed, its commit is whole); a kill
// leaves it to the sweep; the target is old or new, never anything else.
TEST(FileUnit, AFileBeingMadeIsGoneAfterASignalOrTheSweep) {
  struct Step {
    const char* name;
    const char* raise_at;  // an Ops call, or "" for a raise between steps
    int after;             // steps done before: 1 made, 2 written, 3 closed, 4 committed
    bool committed;        // the target then holds the new text
  };
  const Step steps[] = {
      {"made", "", 1, false},
      {"written", "", 2, false},
      {"closed", "", 3, false},
      {"the commit's sync", "fsync", 2, true},
      {"the commit's close", "close", 2, true},
      {"the rename", "rename", 3, true},
  };
  for (const Ops* ops : {&kRaisingOps, &kRaisingNamedOps}) {
    for (const Step& step : steps) {
      for (int sig : {SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(fmt::format("{} {}{}", step.name, sig, ops == &kRaisingOps ? "" : ", named"));
        TempDir dir;
        WriteFile(dir / "t", kOld);
        std::string ended = Ending([&] {
          g_raise = sig;
          g_raise_at = step.raise_at;
          auto f = NewFile::Make(dir / "t", {.tag = "test", .ops = ops});
          if (!f) _exit(1);
          if (step.after == 1 && !*step.raise_at) raise(sig);
          if (!WriteAll((*f)->fd(), kNew)) _exit(2);
          if (step.after == 2 && !*step.raise_at) raise(sig);
          if (step.after >= 3 && !(*f)->Close()) _exit(3);
          if (step.after == 3 && !*step.raise_at) raise(sig);
          if (!(*f)->Commit("t")) _exit(4);
          _exit(5);
        });
        EXPECT_EQ(ended, "signal " + std::to_string(sig));
        const bool killed = sig == SIGKILL;
        // A kill stops the commit where it is: before its rename, the old text.
        const bool is_new = step.committed && !killed;
        EXPECT_EQ(ReadFile(dir / "t"), is_new ? kNew : kOld);
        if (killed) {
          EXPECT_NE(LeftBeside(dir.path(), "t"), "") << "a kill leaves the file";
          Sweep(dir / "t", 0);
        }
        EXPECT_EQ(LeftBeside(dir.path(), "t"), "");
      }
    }
  }
}

// The sweep takes only files of the scheme that no handle holds locked,
// old enough, whichever process or PID namespace looks; closing the written
// descriptor keeps the lock.
TEST(FileUnit, TheSweepTakesOnlyWhatNoHandleHolds) {
  TempDir dir;
  const std::string target = dir / "a.bin";
  auto live = NewFile::Make(target, {.tag = "scp"});
  ASSERT_TRUE(live);
  auto closed = NewFile::Make(target, {.tag = "download", .ops = &kRaisingNamedOps});
  ASSERT_TRUE(closed);
  ASSERT_TRUE((*closed)->Close());
  auto home = NewFile::Make(target, {.tag = "home", .mode = 0700, .folder = true});
  ASSERT_TRUE(home);
  WriteFile((*home)->path() + "/.profile", "the check's");
  const std::string hex = "0123456789abcdef";
  const std::string prefix = NewFilePrefix("a.bin", 25);
  auto old = [&](const std::string& name) {
    WriteFile(dir / name, "left");
    struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 7200, 0}};
    utimensat(AT_FDCWD, (dir / name).c_str(), times, 0);
  };
  old(prefix + "scp-" + hex);                                         // a killed copy's
  old(prefix + "save~" + hex);                                        // killed before its lock
  WriteFile(dir / (prefix + "scp-" + hex.substr(1) + "0"), "young");  // another host's, maybe
  old("." + std::string("a.bin") + ".scp-" + hex.substr(2));          // not of the scheme
  const std::string kept = prefix + "scp-" + hex.substr(1) + "0";
  // A sweep from a PID namespace of its own sees no pid of ours.
  std::string swept = InChild([&]() -> std::string {
    if (unshare(CLONE_NEWPID) != 0) {
      Sweep(target, 10);
      return "";
    }
    pid_t pid = fork();
    if (pid == 0) {
      Sweep(target, 10);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return "";
  });
  EXPECT_EQ(swept, "");
  for (const auto* f : {&*live, &*closed, &*home}) {
    EXPECT_TRUE(Exists((*f)->path())) << (*f)->path();
  }
  EXPECT_FALSE(Exists(dir / (prefix + "scp-" + hex)));
  EXPECT_FALSE(Exists(dir / (prefix + "save~" + hex)));
  EXPECT_TRUE(Exists(dir / kept));
  EXPECT_TRUE(Exists(dir / ("." + std::string("a.bin") + ".scp-" + hex.substr(2))));
  // Their ends remove them, the folder with what it holds.
  const std::string paths[] = {(*live)->path(), (*closed)->path(), (*home)->path()};
  live->reset();
  closed->reset();
  home->reset();
  for (const auto& p : paths) EXPECT_FALSE(Exists(p)) << p;
}

// A close that fails is the save's failure, reported before the rename, so
// never after a save that was made; the old text stays and nothing is left.
TEST(FileUnit, AFailingCloseFailsTheSave) {
  const Ops failing_close{.close = [](int fd) { return ::close(fd), errno = EIO, -1; }};
  TempDir dir;
  WriteFile(dir / "t", kOld);
  EXPECT_EQ(Outcome(SaveWhole(dir / "t", kNew, {.ops = &failing_close})),
            "close " + (dir / "t") + ": " + std::strerror(EIO));
  EXPECT_EQ(ReadFile(dir / "t"), kOld);
  EXPECT_EQ(LeftBeside(dir.path(), "t"), "");
}

// A kept file (a backup under its stamp name) is no longer the handle's: it
// outlives the handle and a signal; given back to the scheme, it is again.
TEST(FileUnit, AKeptFileOutlivesItsHandle) {
  TempDir dir;
  WriteFile(dir / "vurn", "program");
  EXPECT_EQ(Ending([&] {
              auto f = NewFile::Make(dir / "vurn", {.tag = "backup"});
              if (!f || !(*f)->Keep("vurn.2017-03-05-142530")) _exit(1);
              raise(SIGTERM);
            }),
            "signal " + std::to_string(SIGTERM));
  EXPECT_EQ(LeftBeside(dir.path(), "vurn"), " vurn.2017-03-05-142530");
  auto f = NewFile::Make(dir / "vurn", {.tag = "backup"});
  ASSERT_TRUE(f);
  ASSERT_TRUE((*f)->Keep("vurn.2017-03-05-142530")) << "a stale copy of ours is replaced";
  ASSERT_TRUE((*f)->Unkeep());
  EXPECT_TRUE((*f)->name().starts_with(".vurn.back-")) << (*f)->name();
  f->reset();
  EXPECT_EQ(LeftBeside(dir.path(), "vurn"), "");
}

// A chain of links is followed to its end up to the system's own depth.
TEST(FileUnit, LinksAreFollowedFortyDeep) {
  for (int links : {39, 41}) {
    TempDir dir;
    WriteFile(dir / "end", kOld);
    std::string next = "end";
    for (int i = 0; i < links; ++i) {
      const std::string name = "l" + std::to_string(i);
      ASSERT_EQ(symlink(next.c_str(), (dir / name).c_str()), 0);
      next = name;
    }
    Done saved = SaveWhole(dir / next, kNew);
    if (links == 39) {
      EXPECT_EQ(Outcome(saved), "saved");
      EXPECT_EQ(ReadFile(dir / "end"), kNew);
    } else {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().code, ELOOP);
      EXPECT_EQ(ReadFile(dir / "end"), kOld);
    }
  }
}

// The names of the program's own descriptors, found by walking links without
// opening anything; only a descriptor open at the start may be written.
TEST(FileUnit, OwnDescriptorsAreFoundByTheirNames) {
  TempDir dir;
  WriteFile(dir / "plain", "text");
  ASSERT_EQ(symlink("/dev/stdout", (dir / "to-stdout").c_str()), 0);
  EXPECT_EQ(InChild([&]() -> std::string {
              int fds[2];
              if (pipe(fds) != 0 || dup2(fds[1], 1) != 1) return "no pipe";
              close(fds[1]);
              NoteStartDescriptors();
              const int own = open("/dev/null", O_RDONLY | O_CLOEXEC);  // opened after the start
              struct Row {
                std::string path;
                std::string want;
              };
              const Row rows[] = {
                  {"/dev/stdout", "1"},
                  {"/proc/self/fd/1", "1"},
                  {"/proc/thread-self/fd/1", "1"},
                  {"/dev/fd/1", "1"},
                  {"/proc/" + std::to_string(getpid()) + "/fd/1", "1"},
                  {dir / "to-stdout", "1"},
                  {"/proc/self/fd/" + std::to_string(own), std::strerror(EBADF)},
                  {"/dev/fd/77", std::strerror(EBADF)},
                  {dir / "plain", "-1"},
                  {dir / "none", "-1"},
              };
              std::string out;
              for (const Row& r : rows) {
                auto got = OwnDescriptor(r.path);
                std::string text = got ? std::to_string(*got) : got.error().reason;
                if (text != r.want) out += r.path + ": " + text + "; ";
              }
              auto end = LinkTarget("/dev/stdout");
              if (!end || *end != "/proc/self/fd/1") out += "the walk went past the descriptor";
              return out;
            }),
            "");
}

TEST(FileUnit, NewFileNamesFit) {
  const std::string base(250, 'b');
  for (size_t name_max : {255u, 100u, 20u}) {
    std::string prefix = NewFilePrefix(base, 6, name_max);
    EXPECT_LE(prefix.size() + 6, name_max) << name_max;
    EXPECT_EQ(prefix, NewFilePrefix(base, 6, name_max)) << "the sweep finds it again";
    EXPECT_TRUE(prefix.starts_with(".bbb")) << prefix;
  }
  EXPECT_NE(NewFilePrefix(base + "1", 6), NewFilePrefix(base + "2", 6));
  EXPECT_EQ(NewFilePrefix("vurn.json", 6), ".vurn.json.");
  // At the edge: "." + name + "." + 6 bytes is 255 for a name of 247.
  struct Row {
    size_t length;
    bool whole;  // the name stands in the prefix as it is
  };
  for (const Row& row : {Row{247, true}, Row{248, false}, Row{249, false}}) {
    const std::string name(row.length, 'n');
    const std::string prefix = NewFilePrefix(name, 6, 255);
    EXPECT_LE(prefix.size() + 6, 255u) << row.length;
    EXPECT_EQ(prefix == "." + name + ".", row.whole) << row.length;
  }
  // Saved for real, at the edge of the scheme's suffix and at the limit.
  for (size_t length : {228u, 229u, 230u, 255u}) {
    TempDir dir;
    const std::string path = dir / std::string(length, 'n');
    EXPECT_EQ(Outcome(SaveWhole(path, kNew)), "saved") << length;
    EXPECT_EQ(ReadFile(path), kNew) << length;
  }
}

}  // namespace
}  // namespace vurn::file
