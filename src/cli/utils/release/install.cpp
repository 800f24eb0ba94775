#include "cli/utils/release/install.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return SysError("write");
    p += w;
    n -= static_cast<size_t>(w);
  }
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

Err PreadExact(int fd, void* buf, size_t n, off_t at) {
  ssize_t r = ::pread(fd, buf, n, at);
  if (r < 0) return SysError("read");
  if (static_cast<size_t>(r) != n) return MakeError("file is too short for an executable");
  return nullptr;
}

// Removes "<exe>.download-<8 hex>" files that killed upgrades left: regular,
// ours, and not locked by an upgrade still running.
void RemoveStaleDownloads(const std::string& exe) {
  const std::string dir = DirOf(exe);
  const std::string prefix = exe.substr(exe.rfind('/') + 1) + ".download-";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() != prefix.size() + 8 || !name.starts_with(prefix) ||
        name.substr(prefix.size()).find_first_not_of("0123456789abcdef") != name.npos) {
      continue;
    }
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

// Waits for `pid` until `deadline`; kills it then. Its exit status, or
// nullopt when it had to be killed.
std::optional<int> WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    int status = 0;
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      if (pidfd >= 0) ::close(pidfd);
      return status;
    }
    if (got < 0 && errno != EINTR) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (pidfd >= 0) {
      pollfd p = {pidfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    } else {
      ::usleep(10000);  // no pidfd on this kernel: look again shortly
    }
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (pidfd >= 0) ::close(pidfd);
  return std::nullopt;
}

}  // namespace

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

Err MakeBackup(const std::string& exe, const std::string& backup) {
  struct stat from {};
  if (::stat(exe.c_str(), &from) != 0) {
    return errors::Wrap(SysError("stat " + exe), "fail to create backup for upgrade");
  }
  // A stale backup of ours (same second, an earlier run) may go; anything
  // else at that name is not ours to touch.
  struct stat old {};
  if (::lstat(backup.c_str(), &old) == 0 && S_ISREG(old.st_mode) && old.st_uid == ::geteuid()) {
    ::unlink(backup.c_str());
  }
  int out = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   from.st_mode & 07777);
  if (out < 0) {
    return errors::Wrap(SysError("create " + backup), "fail to create backup for upgrade");
  }
  partial::Guard guard(backup);
  // The umask may have narrowed the mode.
  ::fchmod(out, from.st_mode & 07777);
  int in = ::open(exe.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    Err e = SysError("open " + exe);
    ::close(out);
    ::unlink(backup.c_str());
    return errors::Wrap(e, "fail to open origin program for backup");
  }
  Err e = CopyFd(in, out);
  if (!e && ::fsync(out) != 0) e = SysError("fsync");
  ::close(in);
  if (::close(out) != 0 && !e) e = SysError("close");
  if (e) {
    ::unlink(backup.c_str());
    return errors::Wrap(e, "fail to write to backup file for upgrade");
  }
  return nullptr;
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

  const char* tmp = std::getenv("TMPDIR");
  std::string home_tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vurn-check-XXXXXX";
  std::vector<char> home(home_tmpl.begin(), home_tmpl.end());
  home.push_back('\0');
  if (!::mkdtemp(home.data())) return SysError("mkdtemp " + home_tmpl);
  struct Cleanup {
    const char* dir;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup{home.data()};

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return SysError("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string home_env = std::string("HOME=") + home.data();
  // The program names itself after its first argument: the name it will
  // have once installed.
  std::string path_copy = path_.substr(0, path_.rfind(".download-"));
  char version_arg[] = "version";
  char* argv[] = {path_copy.data(), version_arg, nullptr};
  char* envp[] = {const_cast<char*>(home_env.c_str()), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path_.c_str(), &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    errno = rc;
    return SysError("the download does not run");
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string text;
  char buf[1024];
  while (text.size() < 4096) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p = {out[0], POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  auto status = WaitUntil(pid, deadline);
  if (!status) return MakeError("the download did not answer \"version\" in time");
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    return MakeError(
        WIFSIGNALED(*status)
            ? fmt::format("the download died of signal {} on \"version\"", WTERMSIG(*status))
            : fmt::format("the download ended with status {} on \"version\"",
                          WEXITSTATUS(*status)));
  }
  if (!std::string_view(text).starts_with(version_prefix) ||
      text.find('\n') == version_prefix.size()) {
    return MakeError("the download does not print this program's version");
  }
  return nullptr;
}

Err Download::Install(const std::string& exe) {
  struct stat st {};
  if (::stat(exe.c_str(), &st) != 0) return SysError("stat " + exe);
  if (::fsync(fd_) != 0) return SysError("fsync " + path_);
  // The owner first: a change of owner clears set-id bits.
  if (::geteuid() == 0 && ::fchown(fd_, st.st_uid, st.st_gid) != 0) {
    return SysError("chown " + path_);
  }
  if (::fchmod(fd_, st.st_mode & 07777) != 0) return SysError("chmod " + path_);
  if (::rename(path_.c_str(), exe.c_str()) != 0) return SysError("rename " + path_);
  installed_ = true;
  guard_.Release();
  return nullptr;
}

Err SyncDirectory(const std::string& path) {
  const std::string dir = DirOf(path);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return SysError("open " + dir);
  Err e = ::fsync(fd) != 0 ? SysError("fsync " + dir) : nullptr;
  ::close(fd);
  return e;
}

}  // namespace vurn::release
