#include "cli/utils/release/install.h"

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "main/child.h"

namespace vurn::release {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, const std::string& bytes, mode_t mode) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(p.c_str(), mode);
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vurn-install-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    exe_ = dir_ / "vurn";
    WriteFile(exe_, "old program", 0755);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A download holding `bytes`; null when it cannot be made.
  std::unique_ptr<Download> Holding(const std::string& bytes) {
    auto d = Download::Create(exe_);
    http::BytesBody body(bytes);
    if (!d || (*d)->CopyFrom(body, static_cast<int64_t>(bytes.size())) != nullptr) return nullptr;
    return std::move(*d);
  }
  // What is in the directory besides the executable.
  std::vector<std::string> Others() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path() != exe_) names.push_back(e.path().filename());
    }
    return names;
  }
  fs::path dir_, exe_;
};

TEST(BackupNameTest, LocalTimeWithoutSeparatorsInTheTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  std::tm tm{};
  tm.tm_year = 2017 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 14;
  tm.tm_min = 25;
  tm.tm_sec = 30;
  auto at = std::chrono::system_clock::from_time_t(::timegm(&tm));
  EXPECT_EQ(BackupName("/bin/vurn", at), "/bin/vurn.2017-03-05-142530");
}

// A process ended at once without a signal (a library that cannot load)
// takes the downloads under way with it, and leaves the program alone.
TEST_F(InstallTest, RemovingTheHeldFilesTakesTheDownloadUnderWay) {
  auto first = Download::Create(exe_);
  ASSERT_TRUE(first);
  auto second = Download::Create(exe_);
  ASSERT_TRUE(second);
  EXPECT_EQ(Others().size(), 2u);
  file::RemoveAll();
  EXPECT_EQ(Others(), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(exe_), "old program");
}

// The backup lives under a name of the scheme until it is kept under the
// stamp name, discarded, or put back over the program; its mode is the
// program's whatever the umask.
TEST_F(InstallTest, BackupCopiesBytesAndModeAndIsKeptOnlyUnderTheStampName) {
  const fs::path stamp = dir_ / "vurn.2017-03-05-142530";
  {
    const mode_t mask = ::umask(077);
    auto b = Backup::Make(exe_, stamp);
    ::umask(mask);
    ASSERT_TRUE(b.has_value());
    EXPECT_TRUE(fs::path((*b)->path()).filename().string().starts_with(".vurn.backup-"))
        << (*b)->path();
    EXPECT_EQ(ReadFile((*b)->path()), "old program");
    struct stat st {};
    ASSERT_EQ(::stat((*b)->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
  }
  EXPECT_EQ(Others(), std::vector<std::string>{}) << "removed unless kept";
  {
    auto b = Backup::Make(exe_, stamp);
    ASSERT_TRUE(b.has_value());
    WriteFile(stamp, "stale", 0600);
    ASSERT_EQ((*b)->Keep(), nullptr);
    (*b)->Leave();
  }
  EXPECT_EQ(Others(), std::vector<std::string>{stamp.filename()});
  EXPECT_EQ(ReadFile(stamp), "old program");
  fs::remove(stamp);
  {
    // Kept for the install, then not wanted: back to the scheme, then gone.
    auto b = Backup::Make(exe_, stamp);
    ASSERT_TRUE(b.has_value());
    ASSERT_EQ((*b)->Keep(), nullptr);
    EXPECT_EQ(Others(), std::vector<std::string>{stamp.filename()});
    ASSERT_EQ((*b)->Discard(), nullptr);
    EXPECT_EQ(Others(), std::vector<std::string>{});
  }
  {
    auto b = Backup::Make(exe_, stamp);
    ASSERT_TRUE(b.has_value());
    WriteFile(exe_, "broken", 0755);
    ASSERT_EQ((*b)->Restore(exe_), nullptr);
  }
  EXPECT_EQ(ReadFile(exe_), "old program");
  EXPECT_EQ(Others(), std::vector<std::string>{});
}

// What a kill after the stamp rename leaves is the stamp copy, the copy a
// restore needs, and it stays; a backup not wanted whose removal fails is
// left under a name of the scheme, which the next upgrade sweeps: nothing
// is left but the kept backup.
TEST_F(InstallTest, OnlyAKeptBackupOutlivesTheNextUpgrade) {
  const std::string killed = (dir_ / "vurn.2017-03-05-142530").string();
  const std::string unlinked = (dir_ / "vurn.2017-03-05-142531").string();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto b = Backup::Make(exe_, killed);
    if (!b || (*b)->Keep()) ::_exit(1);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(Others(), std::vector<std::string>{"vurn.2017-03-05-142530"});
  {
    static const file::Ops kNoUnlink{
        .unlinkat = [](int, const char*, int) { return errno = EROFS, -1; }};
    auto b = Backup::Make(exe_, unlinked, &kNoUnlink);
    ASSERT_TRUE(b.has_value());
    ASSERT_EQ((*b)->Keep(), nullptr);
    Err e = (*b)->Discard();
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->Text().find(std::strerror(EROFS)), std::string::npos) << e->Text();
  }
  auto others = Others();
  std::sort(others.begin(), others.end());
  ASSERT_EQ(others.size(), 2u);
  EXPECT_TRUE(others[0].starts_with(".vurn.back-")) << others[0];
  EXPECT_EQ(others[1], "vurn.2017-03-05-142530");
  struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 7200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / others[0]).c_str(), times, 0), 0);
  ASSERT_TRUE(Download::Create(exe_).has_value());
  EXPECT_EQ(Others(), std::vector<std::string>{"vurn.2017-03-05-142530"});
  EXPECT_EQ(ReadFile(killed), "old program");
}

// Whether the stamp name can be taken is learnt with the backup, before
// anything is fetched: a link, a folder or another user's file there ends
// the upgrade at once, touched by nothing.
TEST_F(InstallTest, TheStampNameIsCheckedWithTheBackup) {
  const fs::path stamp = dir_ / "vurn.2017-03-05-142530";
  const fs::path target = dir_ / "precious";
  struct Case {
    const char* name;
    std::function<void()> make;
    bool needs_root = false;
  };
  const Case cases[] = {
      {"a link", [&] { fs::create_symlink(target, stamp); }},
      {"a folder", [&] { fs::create_directory(stamp); }},
      {"another user's file",
       [&] {
         WriteFile(stamp, "theirs", 0644);
         ASSERT_EQ(::chown(stamp.c_str(), 65534, 65534), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    if (c.needs_root && ::geteuid() != 0) continue;  // giving a file away needs root
    WriteFile(target, "keep me", 0644);
    c.make();
    auto b = Backup::Make(exe_, stamp);
    ASSERT_FALSE(b.has_value()) << c.name;
    EXPECT_EQ(b.error()->Text(), "fail to create backup for upgrade: rename " + stamp.string() +
                                     ": " + std::strerror(EEXIST))
        << c.name;
    EXPECT_EQ(ReadFile(target), "keep me") << c.name;
    auto others = Others();
    std::sort(others.begin(), others.end());
    EXPECT_EQ(others, (std::vector<std::string>{"precious", stamp.filename()})) << c.name;
    fs::remove_all(stamp);
  }
}

TEST_F(InstallTest, BackupInAReadOnlyDirectoryFails) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  ::chmod(dir_.c_str(), 0555);
  auto b = Backup::Make(exe_, (dir_ / "vurn.2017-03-05-142530").string());
  ::chmod(dir_.c_str(), 0755);
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error()->Text().rfind("fail to create backup for upgrade: ", 0), 0u)
      << b.error()->Text();
}

// The running test program is an ELF x86-64 file; patched copies are not.
TEST_F(InstallTest, OnlyACompleteX8664ElfPasses) {
  const std::string self = ReadFile("/proc/self/exe");
  ASSERT_GT(self.size(), sizeof(Elf64_Ehdr));
  auto patched = [&](size_t at, char byte) {
    std::string s = self;
    s[at] = byte;
    return s;
  };
  Elf64_Ehdr h{};
  std::memcpy(&h, self.data(), sizeof h);
  ASSERT_GT(h.e_shnum, 1);
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  };
  const Case cases[] = {
      {"the program", self, true},
      {"32-bit", patched(EI_CLASS, ELFCLASS32), false},
      {"big-endian", patched(EI_DATA, ELFDATA2MSB), false},
      {"another machine", patched(offsetof(Elf64_Ehdr, e_machine), static_cast<char>(EM_AARCH64)),
       false},
      {"relocatable", patched(offsetof(Elf64_Ehdr, e_type), ET_REL), false},
      {"cut short", self.substr(0, self.size() / 2), false},
      // Only the table's first entry is left: the bound must count from the table's offset.
      {"cut inside the section table", self.substr(0, h.e_shoff + h.e_shentsize), false},
      {"a script", "#!/bin/sh\necho hi\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = Download::Create(exe_);
    ASSERT_TRUE(d.has_value()) << d.error()->Text();
    http::BytesBody body(c.bytes);
    ASSERT_EQ((*d)->CopyFrom(body, static_cast<int64_t>(c.bytes.size())), nullptr);
    EXPECT_EQ((*d)->CheckExecutable() == nullptr, c.ok);
  }
  EXPECT_TRUE(Others().empty()) << "a download stayed behind";
}

TEST_F(InstallTest, DownloadMustMatchItsDeclaredLength) {
  struct Case {
    const char* name;
    std::string bytes;
    int64_t declared;
    bool ok;
  };
  // The cap is 8 bytes here.
  const Case cases[] = {
      {"exact", "12345", 5, true},
      {"undeclared", "12345", -1, true},
      {"undeclared, at the cap", "12345678", -1, true},
      {"undeclared, over the cap", "123456789", -1, false},
      {"declared over the cap", "123456789", 9, false},
      {"undeclared, empty", "", -1, false},
      {"empty", "", 0, false},
      {"shorter", "123", 5, false},
      {"longer", "1234567", 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = Download::Create(exe_);
    ASSERT_TRUE(d.has_value());
    http::BytesBody body(c.bytes);
    EXPECT_EQ((*d)->CopyFrom(body, c.declared, 8) == nullptr, c.ok);
  }
}

// The run a download must pass before it replaces the program: "version"
// answered in time with this program's text, in an empty home and with
// nothing of the caller's environment.
TEST_F(InstallTest, OnlyADownloadThatAnswersVersionPasses) {
  ::setenv("VURN_TEST_REPO_CONFIG_URL", "https://127.0.0.1:1/index.json", 1);
  struct Case {
    const char* name;
    std::string script;
    bool ok;
  };
  const std::string sh = "#!/bin/sh\n";
  const Case cases[] = {
      {"answers", sh + "echo 'vurn version 0.1.0 (Build: 1)'", true},
      {"another program", sh + "echo 'hello'", false},
      {"version without a text", sh + "echo 'vurn version '", false},
      {"fails", sh + "echo 'vurn version 0.1.0'; exit 1", false},
      {"dies of a signal", sh + "echo 'vurn version 0.1.0'; kill -SEGV $$", false},
      {"sees the caller's environment or home",
       sh + "[ -z \"$VURN_TEST_REPO_CONFIG_URL\" ] && [ \"$(echo $HOME/*)\" = \"$HOME/*\" ] "
            "&& [ \"$1\" = version ] || exit 3; echo 'vurn version 0.1.0'",
       true},
      {"not executable at all", std::string(64, '\0'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = Holding(c.script);
    ASSERT_TRUE(d);
    // Every case ends by itself: the limit only allows for a loaded machine.
    Err e = d->CheckRuns("vurn version ", std::chrono::seconds(60));
    EXPECT_EQ(e == nullptr, c.ok) << (e ? e->Text() : "passed");
  }
  ::unsetenv("VURN_TEST_REPO_CONFIG_URL");
  EXPECT_TRUE(Others().empty()) << "a download or its home stayed behind";
}

// The one check against the limit itself: a program that never ends is
// killed there, and no sooner.
TEST_F(InstallTest, AProgramThatNeverEndsIsKilledAtTheLimit) {
  struct Case {
    const char* name;
    std::string script;
  };
  const std::string sh = "#!/bin/sh\n";
  const Case cases[] = {
      {"never ends", sh + "echo 'vurn version 0.1.0'; exec sleep 100"},
      {"never ends, output closed", sh + "exec >&-; exec sleep 100"},
  };
  const auto limit = std::chrono::milliseconds(500);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = Holding(c.script);
    ASSERT_TRUE(d);
    auto started = std::chrono::steady_clock::now();
    Err e = d->CheckRuns("vurn version ", limit);
    EXPECT_GE(std::chrono::steady_clock::now() - started, limit);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Text(), "the download did not answer \"version\" in time");
  }
  EXPECT_TRUE(Others().empty()) << "a download or its home stayed behind";
}

// Whether `pid` runs a command line holding `marker` (a reaped or zombie
// process does not).
bool Runs(pid_t pid, const std::string& marker) {
  std::string cmdline = ReadFile(fs::path("/proc") / std::to_string(pid) / "cmdline");
  return cmdline.find(marker) != std::string::npos;
}

// Kills what a check left, so that a failing case leaves no process either.
std::vector<pid_t> Survivors(const fs::path& pid_file, const std::string& marker) {
  std::vector<pid_t> alive;
  std::istringstream in(ReadFile(pid_file));
  for (pid_t pid; in >> pid;) {
    if (Runs(pid, marker)) {
      alive.push_back(pid);
      ::kill(pid, SIGKILL);
    }
  }
  return alive;
}

// A check passes only when every process it started has ended, however it
// got away: in the group, detached in a session of its own, or holding the
// output open. What is left is killed by id; the caller gets no child and no
// subreaper setting from it.
TEST_F(InstallTest, NothingTheCheckStartedOutlivesIt) {
  char tmpl[] = "/tmp/vurn-pids-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path pids = fs::path(tmpl) / "pids";
  const std::string sh = "#!/bin/sh\n";
  const std::string sleeper = "sh -c 'echo $$ >>" + pids.string() + "; exec sleep 4711'";
  const std::string version = "\necho 'vurn version 0.1.0'\n";
  struct Case {
    const char* name;
    std::string script;
    bool ok;
  };
  const Case cases[] = {
      {"a forked child that closes its output and sleeps", sh + sleeper + " >&- &" + version,
       false},
      {"a setsid child with its output on /dev/null",
       sh + "setsid " + sleeper + " >/dev/null &" + version, false},
      {"a forked child that keeps the pipe open", sh + sleeper + " &" + version, false},
      {"a detached grandchild", sh + "(setsid " + sleeper + " >/dev/null &) " + version, false},
      {"a forked child that ends by itself", sh + "sh -c 'exit 0' &" + version + "wait\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(pids);
    auto d = Download::Create(exe_);
    ASSERT_TRUE(d.has_value());
    http::BytesBody body(c.script);
    ASSERT_EQ((*d)->CopyFrom(body, static_cast<int64_t>(c.script.size())), nullptr);
    // What outlives the program ends the check a second after it: the
    // limit only allows for the program's answer on a loaded machine.
    Err e = (*d)->CheckRuns("vurn version ", std::chrono::seconds(60));
    EXPECT_EQ(e == nullptr, c.ok) << (e ? e->Text() : "passed");
    if (!c.ok && e) {
      EXPECT_EQ(e->Text(), "the download left processes running after \"version\"");
    }
    EXPECT_EQ(Survivors(pids, "4711"), std::vector<pid_t>{});
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "a process of the check is still ours";
    int subreaper = -1;
    ::prctl(PR_GET_CHILD_SUBREAPER, &subreaper);
    EXPECT_EQ(subreaper, 0);
  }
  fs::remove_all(tmpl);
  EXPECT_TRUE(Others().empty()) << "a download or its home stayed behind";
}

// The check runs in a group of its own, out of reach of the terminal's
// SIGINT: a signal that ends the upgrade kills the group, and the upgrade
// reaps it before it ends.
TEST_F(InstallTest, SignalsDuringTheCheckKillIt) {
  char tmpl[] = "/tmp/vurn-fifo-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path fifo = fs::path(tmpl) / "leader";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The check's processes come to this one when the upgrade dies.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    pid_t upgrade = ::fork();
    ASSERT_GE(upgrade, 0);
    if (upgrade == 0) {
      auto d = Download::Create(exe_);
      const std::string script = "#!/bin/sh\necho $$ >" + fifo.string() + "; exec sleep 4712\n";
      http::BytesBody body(script);
      if (!d || (*d)->CopyFrom(body, static_cast<int64_t>(script.size()))) {
        std::ofstream{fifo};  // the reader gets no pid instead of waiting on
        ::_exit(1);
      }
      (*d)->CheckRuns("vurn version ", std::chrono::seconds(60));
      ::_exit(2);
    }
    pid_t leader = 0;
    std::ifstream(fifo) >> leader;  // the check has started
    ASSERT_GT(leader, 0);
    ::kill(upgrade, sig);
    int status = 0;
    ASSERT_TRUE(testchild::Wait(upgrade, &status, strsignal(sig)));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    errno = 0;
    EXPECT_EQ(::kill(leader, 0), -1) << "the check outlived the upgrade";
    EXPECT_EQ(errno, ESRCH);
    if (::kill(leader, SIGKILL) == 0) ::waitpid(leader, nullptr, 0);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  fs::remove_all(tmpl);
  EXPECT_TRUE(Others().empty());
}

// A signal during the download removes it; the next download removes what a
// killed one left, but not the file of an upgrade still running.
TEST_F(InstallTest, InterruptedDownloadsLeaveNothing) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto d = Download::Create(exe_);
      if (!d) ::_exit(1);
      ::raise(sig);
      ::_exit(2);
    }
    int status = 0;
    ASSERT_TRUE(testchild::Wait(pid, &status, strsignal(sig)));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(Others().empty());
  }
  // What killed upgrades left, and what running ones hold: a file goes when
  // no one holds it and its last write is older than an hour.
  const std::string hex = "0123456789abcdef";
  struct Left {
    std::string name;
    bool folder, old, locked, stays;
  };
  const Left left[] = {
      {".vurn.download-" + hex, false, true, false, false},
      {".vurn.download-" + hex.substr(1) + "0", false, true, true, true},
      {".vurn.download-" + hex.substr(2) + "01", false, false, false, true},
      {".vurn.backup-" + hex, false, true, false, false},
      {".vurn.backup-" + hex.substr(1) + "0", false, true, true, true},
      {".vurn.home-" + hex, true, true, false, false},
      {".vurn.home-" + hex.substr(1) + "0", true, true, true, true},
      {".vurn.download~" + hex, false, true, false, false},
      {".vurn.download~" + hex.substr(1) + "0", false, false, false, true},
      {".vurn.download-notours", false, true, false, true},
      {"vurn.download-" + hex, false, true, false, true},
      {"vurn.2017-03-05-142530", false, true, false, true},
  };
  std::vector<int> held;
  for (const Left& l : left) {
    const fs::path p = dir_ / l.name;
    if (l.folder) {
      fs::create_directory(p);
      WriteFile(p / ".profile", "written by the check", 0600);
    } else {
      WriteFile(p, "left", 0600);
    }
    if (l.locked) {
      held.push_back(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(::flock(held.back(), LOCK_EX), 0) << l.name;
    }
    if (l.old) {
      struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 7200, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << l.name;
    }
  }
  {
    auto d = Download::Create(exe_);
    ASSERT_TRUE(d.has_value());
  }
  for (int fd : held) ::close(fd);
  for (const Left& l : left) EXPECT_EQ(fs::exists(dir_ / l.name), l.stays) << l.name;
}

// Two upgrades at once: the second one's sweep leaves the first one's
// backup and download, however old their last write, at each step of it.
TEST_F(InstallTest, TwoUpgradesAtOnceLeaveEachOthersFiles) {
  const std::string stamp = (dir_ / "vurn.2017-03-05-142530").string();
  auto backup = Backup::Make(exe_, stamp);
  ASSERT_TRUE(backup.has_value());
  auto age = [](const std::string& path) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 7200, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
  };
  auto second = [&](const char* step, const std::vector<std::string>& held) {
    for (const auto& p : held) ASSERT_TRUE(age(p)) << step << " " << p;
    auto other = Download::Create(exe_);
    ASSERT_TRUE(other.has_value()) << step;
    for (const auto& p : held) EXPECT_TRUE(fs::exists(p)) << step << ": " << p;
  };
  second("the backup made", {(*backup)->path()});
  auto d = Holding("new program");
  ASSERT_NE(d, nullptr);
  second("the download written", {(*backup)->path(), d->path()});
  ASSERT_EQ((*backup)->Keep(), nullptr);
  second("the backup kept", {stamp, d->path()});
  ASSERT_EQ(d->Install(exe_), nullptr);
  ASSERT_EQ((*backup)->Discard(), nullptr);
  EXPECT_EQ(Others(), std::vector<std::string>{});
}

// Two upgrades in two processes: the first held at each of its steps (its
// backup made, its download written, its download closed and under its
// check) while a whole second upgrade runs. The second neither sweeps nor
// changes the first's files, however old their last write, nor kills its
// check; each installs and leaves nothing, as a lone upgrade would.
TEST_F(InstallTest, AnUpgradeHeldAtEachStepOutlivesAWholeSecondOne) {
  char tmpl[] = "/tmp/vurn-held-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path steps = fs::path(tmpl) / "steps", gate = fs::path(tmpl) / "gate";
  ASSERT_EQ(::mkfifo(steps.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  // Held open both ways here, so no open of either waits for the other side.
  const int steps_fd = ::open(steps.c_str(), O_RDWR | O_CLOEXEC);
  const int gate_fd = ::open(gate.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(steps_fd, 0);
  ASSERT_GE(gate_fd, 0);
  // The check's program tells its start and waits to be let on.
  const std::string first_program = "#!/bin/sh\necho c >" + steps.string() + "; read go <" +
                                    gate.string() + "; echo 'vurn version 0.2.0'\n";
  const std::string second_program = "#!/bin/sh\necho 'vurn version 0.3.0'\n";
  pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    auto step = [&](char c) {
      std::ofstream(steps) << c << '\n';
      std::string go;
      std::getline(std::ifstream(gate), go);
    };
    auto backup = Backup::Make(exe_, (dir_ / "vurn.2017-03-05-142530").string());
    if (!backup) ::_exit(10);
    step('b');
    auto d = Holding(first_program);
    if (!d) ::_exit(11);
    step('d');
    if (d->CheckRuns("vurn version ", std::chrono::seconds(60))) ::_exit(12);
    if ((*backup)->Keep() || d->Install(exe_) || (*backup)->Discard()) ::_exit(13);
    ::_exit(0);
  }
  auto age = [](const fs::path& path) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 7200, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
  };
  for (char want : {'b', 'd', 'c'}) {
    SCOPED_TRACE(want);
    struct pollfd p = {steps_fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, testchild::kWaitSeconds * 1000), 1) << "the first upgrade stopped";
    char got[2] = {};
    ASSERT_EQ(::read(steps_fd, got, 2), 2);
    ASSERT_EQ(got[0], want);
    std::vector<std::pair<fs::path, std::string>> held;
    for (const std::string& name : Others()) {
      const fs::path path = dir_ / name;
      ASSERT_TRUE(age(path)) << name;
      held.emplace_back(path, fs::is_directory(path) ? "" : ReadFile(path));
    }
    EXPECT_EQ(held.size(), want == 'b' ? 1u : want == 'd' ? 2u : 3u) << "backup, download, home";
    {
      auto backup = Backup::Make(exe_, (dir_ / "vurn.2018-03-05-142530").string());
      ASSERT_TRUE(backup.has_value());
      auto d = Holding(second_program);
      ASSERT_NE(d, nullptr);
      ASSERT_EQ(d->CheckRuns("vurn version ", std::chrono::seconds(60)), nullptr);
      ASSERT_EQ((*backup)->Keep(), nullptr);
      ASSERT_EQ(d->Install(exe_), nullptr);
      ASSERT_EQ((*backup)->Discard(), nullptr);
    }
    EXPECT_EQ(ReadFile(exe_), second_program);
    for (const auto& [path, bytes] : held) {
      EXPECT_TRUE(fs::exists(path)) << path;
      if (!bytes.empty()) {
        EXPECT_EQ(ReadFile(path), bytes) << path;
      }
    }
    ASSERT_EQ(::write(gate_fd, "g\n", 2), 2);
  }
  int status = 0;
  ASSERT_TRUE(testchild::Wait(first, &status, "the first upgrade"));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile(exe_), first_program);
  EXPECT_EQ(Others(), std::vector<std::string>{});
  ::close(steps_fd);
  ::close(gate_fd);
  fs::remove_all(tmpl);
}

TEST_F(InstallTest, InstallTakesTheExecutablesModeAndLeavesNothing) {
  ::chmod(exe_.c_str(), 0751);
  auto d = Download::Create(exe_);
  ASSERT_TRUE(d.has_value());
  struct stat st {};
  ASSERT_EQ(::stat((*d)->path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  http::BytesBody body(std::string("new program"));
  ASSERT_EQ((*d)->CopyFrom(body, 11), nullptr);
  ASSERT_EQ((*d)->Install(exe_), nullptr);
  EXPECT_TRUE((*d)->installed());
  d->reset();
  EXPECT_EQ(ReadFile(exe_), "new program");
  ASSERT_EQ(::stat(exe_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_TRUE(Others().empty());
}

}  // namespace
}  // namespace vurn::release
