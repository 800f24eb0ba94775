#include "cli/utils/release/install.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <fmt/core.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "errors/errors.h"
#include "ctype/number.h"
#include "file/file.h"
#include "proc/run.h"

namespace vurn::release {
namespace {

Err SysError(const std::string& what) {
  return MakeError(fmt::format("{}: {}", what, std::strerror(errno)));
}

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Err WriteAll(int fd, const char* p, size_t n) {
  auto put = file::WriteAll(fd, std::string_view(p, n));
  if (!put) return MakeError("write: " + put.error().reason);
  return nullptr;
}

Err CopyFd(int from, int to) {
  char buf[64 * 1024];
  for (;;) {
    ssize_t r = ::read(from, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return SysError("read");
    if (r == 0) return nullptr;
    if (Err e = WriteAll(to, buf, static_cast<size_t>(r))) return e;
  }
}

// A backup under way: "<exe>.backup-<8 hex>".
constexpr std::string_view kBackupInfix = ".backup-";

Err PreadExact(int fd, void* buf, size_t n, off_t at) {
  ssize_t r = ::pread(fd, buf, n, at);
  if (r < 0) return SysError("read");
  if (static_cast<size_t>(r) != n) return MakeError("file is too short for an executable");
  return nullptr;
}

// Whether the download at `name` in `dir` is gone or no running upgrade's.
bool Abandoned(int dir, const std::string& name) {
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// The check's programs carry the download's path in their environment, so
// that what a killed upgrade's check left running can be found again.
constexpr std::string_view kCheckMarker = "VURN_UPGRADE_CHECK=";

// The download named by `pid`'s marker; "" for none, or another user's.
std::string MarkedDownload(const std::string& pid) {
  const std::string proc = "/proc/" + pid;
  struct stat st {};
  if (::stat(proc.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return "";
  auto env = file::ReadWhole(proc + "/environ", {.max_bytes = size_t{1} << 20});
  if (!env) return "";
  // Read as a regular file: /proc reports a size of 0, and reads to its end.
  std::string_view all = *env;
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\0', at);
    if (end == all.npos) end = all.size();
    std::string_view entry = all.substr(at, end - at);
    if (entry.starts_with(kCheckMarker)) return std::string(entry.substr(kCheckMarker.size()));
    at = end + 1;
  }
  return "";
}

// Kills what the checks of killed upgrades of `exe` left running: our own
// processes whose marker names a download beside `exe` that no running
// upgrade holds.
void KillStaleChecks(const std::string& exe, int dir) {
  DIR* d = ::opendir("/proc");
  if (!d) return;
  const std::string prefix = exe + ".download-";
  while (dirent* e = ::readdir(d)) {
    auto pid = ctype::ParseInt64(e->d_name);
    if (!pid || *pid <= 1 || *pid == ::getpid()) continue;
    const std::string download = MarkedDownload(e->d_name);
    if (!download.starts_with(prefix) || download.find('/', prefix.size()) != download.npos) {
      continue;
    }
    if (Abandoned(dir, download.substr(download.rfind('/') + 1))) {
      ::kill(static_cast<pid_t>(*pid), SIGKILL);
    }
  }
  ::closedir(d);
}

// What killed upgrades left beside `exe`: the processes of their checks;
// "<exe>.download-<8 hex>" and "<exe>.backup-<8 hex>" files, regular, ours,
// and not locked by an upgrade still running; and the check's homes
// "<download>.home-XXXXXX" of such downloads.
void RemoveStaleDownloads(const std::string& exe) {
  const std::string dir = DirOf(exe);
  const std::string base = exe.substr(exe.rfind('/') + 1);
  const std::string prefix = base + ".download-";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  KillStaleChecks(exe, dirfd(d));
  auto hex8 = [](std::string_view name, size_t at) {
    return name.size() == at + 8 && name.substr(at).find_first_not_of("0123456789abcdef") == name.npos;
  };
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    const size_t download = prefix.size() + 8;
    if (name.size() == download + 12 && name.starts_with(prefix) &&
        name.substr(download, 6) == ".home-") {
      struct stat st {};
      if (::fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
          st.st_uid == ::geteuid() && Abandoned(dirfd(d), std::string(name.substr(0, download)))) {
        std::error_code ec;
        std::filesystem::remove_all(dir + "/" + e->d_name, ec);
      }
      continue;
    }
    const bool ours = (name.starts_with(prefix) && hex8(name, prefix.size())) ||
                      (name.starts_with(base + std::string(kBackupInfix)) &&
                       hex8(name, base.size() + kBackupInfix.size()));
    if (!ours) continue;
    int fd = ::openat(dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(dirfd(d), e->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(d);
}

std::chrono::milliseconds g_check_limit = std::chrono::seconds(10);

}  // namespace

std::chrono::milliseconds CheckLimit() { return g_check_limit; }
void SetCheckLimit(std::chrono::milliseconds limit) { g_check_limit = limit; }

Result<std::string> ExecutablePath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n < 0) return Fail(SysError("readlink /proc/self/exe"));
  if (static_cast<size_t>(n) == sizeof buf) return Fail(MakeError("executable path too long"));
  return std::string(buf, static_cast<size_t>(n));
}

std::string BackupName(const std::string& exe, std::chrono::system_clock::time_point at) {
  std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &tm);
  return exe + "." + stamp;
}

Result<std::unique_ptr<Backup>> Backup::Make(const std::string& exe) {
  auto fail = [](Err e, const char* what) { return Fail(errors::Wrap(std::move(e), what)); };
  struct stat from {};
  if (::stat(exe.c_str(), &from) != 0) {
    return fail(SysError("stat " + exe), "fail to create backup for upgrade");
  }
  std::random_device rd;
  std::string path;
  int out = -1;
  for (int tries = 0; tries < 16 && out < 0; ++tries) {
    path = fmt::format("{}{}{:08x}", exe, kBackupInfix, rd());
    out = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 from.st_mode & 07777);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) return fail(SysError("create " + path), "fail to create backup for upgrade");
  // Tells a later upgrade that this file is no leftover.
  ::flock(out, LOCK_EX | LOCK_NB);
  std::unique_ptr<Backup> backup(new Backup(path, out));
  // The umask may have narrowed the mode.
  ::fchmod(out, from.st_mode & 07777);
  int in = ::open(exe.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(SysError("open " + exe), "fail to open origin program for backup");
  Err e = CopyFd(in, out);
  if (!e && ::fsync(out) != 0) e = SysError("fsync");
  ::close(in);
  if (e) return fail(e, "fail to write to backup file for upgrade");
  return backup;
}

Backup::Backup(std::string path, int fd) : path_(std::move(path)), fd_(fd) {
  guard_.emplace(path_);
}

Backup::~Backup() {
  if (!left_) ::unlink(path_.c_str());
  ::close(fd_);
}

Err Backup::Keep(const std::string& name) {
  struct stat old {};
  // A stale backup of ours (same second, an earlier run) may go; anything
  // else at that name is not ours to touch.
  if (::lstat(name.c_str(), &old) == 0 && !(S_ISREG(old.st_mode) && old.st_uid == ::geteuid())) {
    return MakeError(fmt::format("rename {}: {}", path_, std::strerror(EEXIST)));
  }
  auto moved = file::Rename(path_, name);
  if (!moved && !moved.error().renamed) return moved.error().AsError();
  path_ = name;
  guard_.emplace(path_);
  return moved ? nullptr : moved.error().AsError();
}

void Backup::Leave() {
  guard_.reset();
  left_ = true;
}

Err Backup::Restore(const std::string& exe) {
  auto moved = file::Rename(path_, exe);
  if (!moved && !moved.error().renamed) return moved.error().AsError();
  Leave();
  return moved ? nullptr : moved.error().AsError();
}

Result<std::unique_ptr<Download>> Download::Create(const std::string& exe) {
  RemoveStaleDownloads(exe);
  std::random_device rd;
  for (int tries = 0; tries < 16; ++tries) {
    std::string path = fmt::format("{}.download-{:08x}", exe, rd());
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Tells a later upgrade that this file is no leftover.
      ::flock(fd, LOCK_EX | LOCK_NB);
      return std::unique_ptr<Download>(new Download(path, fd));
    }
    if (errno != EEXIST) return Fail(SysError("create " + path));
  }
  return Fail(MakeError("no free name for the download"));
}

Download::~Download() {
  if (!installed_) ::unlink(path_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

Err Download::CopyFrom(http::Body& body, int64_t length, int64_t cap) {
  if (length == 0) return MakeError("the download is empty");
  if (length > cap) {
    return MakeError(fmt::format("the download declares {} bytes, more than {}", length, cap));
  }
  char buf[64 * 1024];
  int64_t written = 0;
  for (;;) {
    auto n = body.Read(buf, sizeof buf);
    if (!n) return n.error();
    if (*n == 0) break;
    if (length >= 0 && written + static_cast<int64_t>(*n) > length) {
      return MakeError("the download is longer than its declared length");
    }
    if (written + static_cast<int64_t>(*n) > cap) {
      return MakeError(fmt::format("the download is longer than {} bytes", cap));
    }
    if (Err e = WriteAll(fd_, buf, *n)) return e;
    written += static_cast<int64_t>(*n);
  }
  if (written == 0) return MakeError("the download is empty");
  if (length >= 0 && written != length) {
    return MakeError(fmt::format("the download ended after {} of {} bytes", written, length));
  }
  return nullptr;
}

Err Download::CheckExecutable() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return SysError("stat");
  Elf64_Ehdr h{};
  if (Err e = PreadExact(fd_, &h, sizeof h, 0)) return e;
  const bool elf64_le_x86_64 = std::memcmp(h.e_ident, ELFMAG, SELFMAG) == 0 &&
                               h.e_ident[EI_CLASS] == ELFCLASS64 &&
                               h.e_ident[EI_DATA] == ELFDATA2LSB && h.e_machine == EM_X86_64 &&
                               (h.e_type == ET_EXEC || h.e_type == ET_DYN);
  if (!elf64_le_x86_64) {
    return MakeError("the download is not an ELF 64-bit x86-64 executable");
  }
  // The section headers sit at the end of the file, so a cut-off body shows
  // here even when its first bytes look right.
  const auto size = static_cast<uint64_t>(st.st_size);
  auto inside = [size](uint64_t off, uint64_t count, uint64_t entry) {
    return off <= size && count <= (size - off) / (entry ? entry : 1);
  };
  if (!inside(h.e_phoff, h.e_phnum, h.e_phentsize) ||
      !inside(h.e_shoff, h.e_shnum, h.e_shentsize)) {
    return MakeError("the download is a truncated executable");
  }
  return nullptr;
}

Err Download::CheckRuns(std::string_view version_prefix, std::chrono::milliseconds limit) {
  // No descriptor open for writing may remain, or the exec fails as busy.
  if (::fsync(fd_) != 0) return SysError("fsync " + path_);
  int ro = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (ro < 0) return SysError("open " + path_);
  ::close(fd_);
  fd_ = ro;
  ::flock(fd_, LOCK_EX | LOCK_NB);
  if (::fchmod(fd_, 0700) != 0) return SysError("chmod " + path_);

  // Beside the download, like its file: TMPDIR may name a folder that is
  // not there, and the program's own folder is one we can write to.
  std::string home_tmpl = path_ + ".home-XXXXXX";
  std::vector<char> home(home_tmpl.begin(), home_tmpl.end());
  home.push_back('\0');
  if (!::mkdtemp(home.data())) return SysError("mkdtemp " + home_tmpl);
  partial::Guard home_guard(home.data());
  struct Cleanup {
    const char* dir;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup{home.data()};

  // The program names itself after its first argument: the name it will
  // have once installed. A group of its own, so that all it starts can be
  // killed at once.
  proc::Program program{.path = path_,
                        .args = {"version"},
                        .name = path_.substr(0, path_.rfind(".download-")),
                        .env = std::vector<std::string>{std::string("HOME=") + home.data(),
                                                        std::string(kCheckMarker) + path_},
                        .output_limit = 4096,
                        .limit = limit,
                        .own_group = true};
  auto ran = proc::Run(program);
  if (!ran) return MakeError("the download does not run: " + ran.error()->Text());
  if (!ran->in_time) return MakeError("the download did not answer \"version\" in time");
  const int status = ran->status;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return MakeError(
        WIFSIGNALED(status)
            ? fmt::format("the download died of signal {} on \"version\"", WTERMSIG(status))
            : fmt::format("the download ended with status {} on \"version\"", WEXITSTATUS(status)));
  }
  if (ran->left_running) {
    return MakeError("the download left processes running after \"version\"");
  }
  const std::string& text = ran->output;
  if (!std::string_view(text).starts_with(version_prefix) ||
      text.find('\n') == version_prefix.size()) {
    return MakeError("the download does not print this program's version");
  }
  return nullptr;
}

Err Download::Install(const std::string& exe) {
  auto moved = file::Commit(fd_, path_, exe);
  if (!moved && !moved.error().renamed) return moved.error().AsError();
  installed_ = true;
  guard_.Release();
  return moved ? nullptr : moved.error().AsError();
}

}  // namespace vurn::release
