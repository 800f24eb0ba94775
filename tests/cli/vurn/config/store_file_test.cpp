#include "cli/vurn/config/store_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "base/error.h"
#include "cli/vurn/config/testutil.h"
#include "cli/vurn/env/env.h"

namespace vurn {
namespace {

using testing::Exists;
using testing::FileMode;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(ConfigFilename, NamedAfterProgramAndAppHost) {
  struct Case {
    std::string host;
    std::string app;
    std::string want;
  } cases[] = {
      {"", "vurn", "/d/vurn.json"},
      {VURN_DEFAULT_APP_HOST, "vurn", "/d/vurn.json"},
      {"", "vk", "/d/vk.json"},
      {"https://h.example:8443", "vurn", "/d/vurn-h.example:8443.json"},
      {"http://h.example", "vk", "/d/vk-h.example.json"},
      {"https://http://h.example", "vurn", "/d/vurn-h.example.json"},
      {"https://h.example/", "vurn", "/d/vurn-h.example%2F.json"},
      {"https://h.example/a/../b", "vurn", "/d/vurn-h.example%2Fa%2F..%2Fb.json"},
      {"h.example", "vurn", "/d/vurn-h.example.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConfigFilenameFor("/d", c.app, c.host), c.want) << c.host;
  }
  EXPECT_EQ(ConfigFilenameFor("/d/", "vurn", ""), "/d/vurn.json");
}

TEST(ConfigFilename, FollowsVelkAppHost) {
  std::string saved = AppHost;
  setenv("VELKAPPHOST", "https://h.example:8443", 1);
  InitSettings();
  EXPECT_EQ(getConfigFilename("/home/u/.zarvo", "vurn"), "/home/u/.zarvo/vurn-h.example:8443.json");
  unsetenv("VELKAPPHOST");
  AppHost = saved;
  EXPECT_EQ(getConfigFilename("/home/u/.zarvo", "vurn"), "/home/u/.zarvo/vurn.json");
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(UserHomeDir, HomeThenPasswordDatabase) {
  std::string from_passwd = getpwuid(getuid())->pw_dir;
  {
    ScopedEnv home("HOME", "/some/home");
    EXPECT_EQ(UserHomeDir().value_or("?"), "/some/home");
  }
  {
    ScopedEnv home("HOME", "");
    EXPECT_EQ(UserHomeDir().value_or("?"), from_passwd) << "empty HOME";
  }
  {
    ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(UserHomeDir().value_or("?"), from_passwd) << "unset HOME";
  }
}

TEST(MakeDirs, CreatesMissingParentsPrivate) {
  TempDir dir;
  mode_t old = umask(022);
  EXPECT_EQ(MakeDirs(dir / "a/b/.zarvo"), nullptr);
  EXPECT_EQ(MakeDirs(dir / "a/b/.zarvo"), nullptr) << "again";
  umask(old);
  EXPECT_EQ(FileMode(dir / "a"), 0700u);
  EXPECT_EQ(FileMode(dir / "a/b/.zarvo"), 0700u);
  WriteFile(dir / "file", "x");
  EXPECT_NE(MakeDirs(dir / "file"), nullptr);
}

TEST(ReadWholeFile, TellsMissingFromUnreadable) {
  TempDir dir;
  bool missing = false;
  EXPECT_FALSE(ReadWholeFile(dir / "none", &missing));
  EXPECT_TRUE(missing);
  EXPECT_FALSE(ReadWholeFile(dir.path(), &missing)) << "a directory";
  EXPECT_FALSE(missing);
  WriteFile(dir / "f", std::string("a\0b", 3));
  EXPECT_EQ(ReadWholeFile(dir / "f", &missing).value_or("?"), std::string("a\0b", 3));
}

// The new content is a new file renamed over the old, so whoever still holds
// the old file (a hard link here, a reader in life) sees it whole; a rename
// that cannot happen is reported and leaves nothing behind.
TEST(SaveFile, NewContentArrivesByRename) {
  TempDir dir;
  std::string path = dir / "vurn.json";
  std::string held = dir / "held";
  WriteFile(path, "old");
  ASSERT_EQ(link(path.c_str(), held.c_str()), 0);
  ASSERT_EQ(SaveFile(path, "new"), nullptr);
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(ReadFile(held), "old") << "the old file was written in place";

  std::string busy = dir / "busy";  // no file can be renamed over a directory
  ASSERT_EQ(mkdir(busy.c_str(), 0700), 0);
  WriteFile(busy + "/inside", "x");
  EXPECT_NE(SaveFile(busy, "new"), nullptr);
  EXPECT_EQ(ReadFile(busy + "/inside"), "x");
  std::set<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.insert(e.path().filename());
  }
  EXPECT_EQ(names, (std::set<std::string>{"busy", "held", "vurn.json"}))
      << "a failed save leaves its new file behind";
}

TEST(SaveFile, ReplacesWithPrivateFile) {
  TempDir dir;
  std::string path = dir / "vurn.json";
  ASSERT_EQ(SaveFile(path, "one"), nullptr);
  EXPECT_EQ(ReadFile(path), "one");
  EXPECT_EQ(FileMode(path), 0600u);

  WriteFile(path, "old and longer", 0644);
  ASSERT_EQ(SaveFile(path, "two"), nullptr);
  EXPECT_EQ(ReadFile(path), "two");
  EXPECT_EQ(FileMode(path), 0644u) << "a replaced store keeps its mode";

  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += !e.is_directory();
  EXPECT_EQ(entries, 1) << "no temporary file left behind";

  EXPECT_NE(SaveFile(dir / "no/such/dir/vurn.json", "x"), nullptr);
  EXPECT_NE(SaveFile("", "x"), nullptr);
}

TEST(SaveFile, WritesThroughSymbolicLink) {
  TempDir dir;
  std::string target = dir / "real.json";
  std::string link = dir / "vurn.json";
  WriteFile(target, "old content", 0640);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(SaveFile(link, "new"), nullptr);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(FileMode(target), 0640u) << "the target keeps its mode";
}

TEST(SaveFileNoFollow, ReplacesSymbolicLink) {
  TempDir dir;
  std::string target = dir / "elsewhere";
  std::string link = dir / "vurn.json.bak";
  WriteFile(target, "keep me");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(SaveFileNoFollow(link, "backup"), nullptr);
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(link), "backup");
  EXPECT_EQ(ReadFile(target), "keep me");
  EXPECT_TRUE(Exists(target));
}

// Saving a store that is a link: the new file goes beside the target and is
// renamed onto it, so a kill at any moment leaves one whole version there.
TEST(SaveFile, KillsDuringSavesThroughALinkNeverLoseTheStore) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "real").c_str(), 0700), 0);
  std::string target = dir / "real/vurn.json";
  std::string link = dir / "vurn.json";
  // Big enough that a write in place is caught half done.
  const std::string versions[] = {std::string(4 << 20, 'a'), std::string(3 << 20, 'b')};
  WriteFile(target, versions[0]);
  ASSERT_EQ(symlink("real/vurn.json", link.c_str()), 0);
  for (int round = 0; round < 20; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int k = 1;; ++k) SaveFile(link, versions[k % 2]);
    }
    usleep(2000 + 1500 * round);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::string now = ReadFile(target);
    ASSERT_TRUE(now == versions[0] || now == versions[1])
        << "round " << round << ": " << now.size() << " bytes";
    ASSERT_TRUE(std::filesystem::is_symlink(link)) << "round " << round;
  }
  ASSERT_EQ(SaveFile(link, "last"), nullptr);
  EXPECT_EQ(ReadFile(target), "last");
}

TEST(SaveFile, ThroughLinksToTheTarget) {
  struct Case {
    const char* name;
    const char* link_text;  // relative to the directory of the link
    const char* hop;        // a second link, "" for none
  } cases[] = {
      {"relative", "sub/real.json", ""},
      {"chain", "hop.json", "sub/real.json"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
    WriteFile(dir / "sub/real.json", "old content", 0640);
    if (*c.hop) {
      ASSERT_EQ(symlink(c.hop, (dir / "hop.json").c_str()), 0);
    }
    ASSERT_EQ(symlink(c.link_text, (dir / "vurn.json").c_str()), 0);
    ASSERT_EQ(SaveFile(dir / "vurn.json", "new"), nullptr) << c.name;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "vurn.json")) << c.name;
    EXPECT_EQ(ReadFile(dir / "sub/real.json"), "new") << c.name;
    EXPECT_EQ(FileMode(dir / "sub/real.json"), 0640u) << c.name;
  }
  TempDir dir;
  std::string dangling = dir / "vurn.json";
  ASSERT_EQ(symlink("made.json", dangling.c_str()), 0);
  ASSERT_EQ(SaveFile(dangling, "first"), nullptr);
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_EQ(ReadFile(dir / "made.json"), "first");
  EXPECT_EQ(FileMode(dir / "made.json"), 0600u);
}

TEST(SaveFile, KeepsTheModeAndOwnerOfTheOldFile) {
  TempDir dir;
  std::string path = dir / "vurn.json";
  for (mode_t mode : {0640, 0600, 0644, 0400}) {
    WriteFile(path, "old", mode);
    ASSERT_EQ(SaveFile(path, "new"), nullptr) << std::oct << mode;
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(FileMode(path), mode) << std::oct << mode;
  }
  if (geteuid() != 0) GTEST_SKIP() << "keeping another user's ownership needs root";
  ASSERT_EQ(chown(path.c_str(), testing::kNobody, testing::kNobody), 0);
  ASSERT_EQ(SaveFile(path, "as root"), nullptr);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, testing::kNobody);
  EXPECT_EQ(st.st_gid, testing::kNobody);
}

// What a killed save leaves: its new file, holding sealed secrets.
TEST(SaveFile, RemovesLeftoversOfKilledSaves) {
  TempDir dir;
  std::string path = dir / "vurn.json";
  const std::string hex = "0123456789abcdef";
  const std::string ours[] = {".vurn.json.save-" + hex, ".vurn.json.scp~" + hex};
  const std::string others[] = {".vurn.json.bak.save-" + hex, ".vurn.json.save-" + hex.substr(1),
                                "vurn.json.save-" + hex, ".vk.json.save-" + hex,
                                ".vurn.json.save-" + hex.substr(1) + "1"};
  for (const auto& n : ours) WriteFile(dir / n, "sealed");
  for (const auto& n : others) WriteFile(dir / n, "not ours");
  struct timespec old_times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
  for (const auto& n : ours) utimensat(AT_FDCWD, (dir / n).c_str(), old_times, 0);
  for (const auto& n : others) {
    if (n != others[4]) utimensat(AT_FDCWD, (dir / n).c_str(), old_times, 0);
  }
  ASSERT_EQ(SaveFile(path, "new"), nullptr);
  for (const auto& n : ours) EXPECT_FALSE(Exists(dir / n)) << n;
  for (const auto& n : others) EXPECT_TRUE(Exists(dir / n)) << n << " (a save may be running)";
}

TEST(StoreFiles, NeitherBlockNorReadForEverOnSpecialFiles) {
  TempDir dir;
  std::string fifo = dir / "fifo.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string zero = dir / "zero.json";
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  for (const std::string& path : {fifo, zero, dir.path()}) {
    bool missing = true;
    auto text = ReadWholeFile(path, &missing);
    ASSERT_FALSE(text) << path;
    EXPECT_FALSE(missing) << path;
    EXPECT_NE(ErrText(text.error()).find("not a regular file"), std::string::npos)
        << ErrText(text.error());
  }
  EXPECT_NE(SaveFile(fifo, "x"), nullptr);
  EXPECT_NE(SaveFile(zero, "x"), nullptr) << "no rename onto a device";
  struct stat st;
  ASSERT_EQ(stat("/dev/zero", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "what the user put there stays";
}

TEST(StoreFiles, ErrorsShowNoPasswordOfTheAppHost) {
  TempDir dir;
  std::string path = ConfigFilenameFor(dir / "none", "vurn", "https://user:pa55@h.example");
  EXPECT_EQ(path, dir / "none/vurn-user:pa55@h.example.json") << "the name keeps the host";
  bool missing = false;
  auto text = ReadWholeFile(path, &missing);
  ASSERT_FALSE(text);
  Err saved = SaveFile(path, "x");
  ASSERT_NE(saved, nullptr);
  for (const std::string& shown : {ErrText(text.error()), ErrText(saved)}) {
    EXPECT_EQ(shown.find("pa55"), std::string::npos) << shown;
    EXPECT_NE(shown.find("vurn-user:xxxxx@h.example.json"), std::string::npos) << shown;
  }
}

// Fills the file system holding `dir`: no inode left when `inodes`, then no
// block.
void FillDisk(const std::string& dir, bool inodes) {
  for (int i = 0; inodes; ++i) {
    int fd = open((dir + "/inode" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) break;
    close(fd);
  }
  int fd = open((dir + "/fill").c_str(), O_WRONLY | O_CREAT, 0600);
  if (fd < 0) fd = open((dir + "/inode0").c_str(), O_WRONLY);
  const std::string block(4096, 'f');
  while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
  }
  while (fd >= 0 && write(fd, "f", 1) > 0) {
  }
  if (fd >= 0) close(fd);
}

// A store whose directory takes no new file is written in place, and cut to
// the new length: nothing of the longer old store stays behind the new one.
TEST(SaveFile, InPlaceSaveTakesTheNewLength) {
  TempDir dir;
  const std::string path = dir / "vurn.json";
  WriteFile(path, "{\"auths\":{\"old\":\"" + std::string(300, 'o') + "\"}}");
  GiveToTestUser(path);
  GiveToTestUser(dir.path());
  ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
  EXPECT_EQ(RunUnprivileged([&] {
              Err e = SaveFile(path, "{\"auths\":{}}");
              return e ? ErrText(e) : "";
            }),
            "");
  EXPECT_EQ(ReadFile(path), "{\"auths\":{}}");
}

// A save on a full disk fails, leaves the old store whole and no new file
// beside it, whether the new file could not be made (no inode, even for a
// store that would fit in the old one's place), could not be written (no
// block), or the store is written in place (its directory is not writable).
// Each case runs on a tiny tmpfs in a private mount namespace of a child;
// what went wrong comes back as the child's text.
TEST(SaveFile, FullDiskKeepsTheOldStore) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  struct Case {
    const char* name;
    bool inodes;
    bool unwritable_dir;
    size_t new_size;
  } cases[] = {
      {"no inode", true, false, 40000},
      // Written in place, this one would fit and succeed.
      {"no inode, a smaller store", true, false, 20},
      {"no block", false, false, 40000},
      {"in place, no block", false, true, 40000},
  };
  const std::string old_store = "{\"auths\":{\"old\":\"" + std::string(200, 'o') + "\"}}";
  for (const Case& c : cases) {
    const std::string new_store = "{\"auths\":{\"new\":\"" + std::string(c.new_size, 'n') + "\"}}";
    TempDir dir;
    const std::string text = testing::InChild([&]() -> std::string {
      if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
          mount("none", dir.path().c_str(), "tmpfs", 0, "size=64k,nr_inodes=8")) {
        return "skip: " + std::string(strerror(errno));
      }
      std::string path = dir / "vurn.json";
      WriteFile(path, old_store);
      FillDisk(dir.path(), c.inodes);
      if (c.unwritable_dir) {
        if (chown(path.c_str(), testing::kNobody, testing::kNobody) ||
            chown(dir.path().c_str(), testing::kNobody, testing::kNobody) ||
            chmod(dir.path().c_str(), 0500) || setgid(testing::kNobody) ||
            setuid(testing::kNobody)) {
          return "cannot become nobody";
        }
      }
      Err e = SaveFile(path, new_store);
      std::string saved = e ? ErrText(e) : "saved";
      if (ReadFile(path) != old_store) saved += "; the old store is lost";
      for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        std::string name = entry.path().filename();
        if (name.starts_with(".vurn.json.")) saved += "; left beside it: " + name;
      }
      return saved;
    });
    if (text.starts_with("skip: ")) GTEST_SKIP() << "no private tmpfs here: " << text;
    EXPECT_EQ(text.find("the old store is lost"), std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(text.find("left beside it"), std::string::npos) << c.name << ": " << text;
    EXPECT_NE(text.find("No space left on device"), std::string::npos) << c.name << ": " << text;
    EXPECT_NE(text.find(dir / "vurn.json: "), std::string::npos)
        << c.name << ": the error names the store, not its new file: " << text;
  }
}

}  // namespace
}  // namespace vurn
