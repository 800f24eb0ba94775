#include "cli/utils/release/install.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "ctype/number.h"
#include "errors/errors.h"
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

Err PreadExact(int fd, void* buf, size_t n, off_t at) {
  ssize_t r = ::pread(fd, buf, n, at);
  if (r < 0) return SysError("read");
  if (static_cast<size_t>(r) != n) return MakeError("file is too short for an executable");
  return nullptr;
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
  const std::string folder = DirOf(exe) + "/";
  const std::string base = exe.substr(exe.rfind('/') + 1);
  while (dirent* e = ::readdir(d)) {
    auto pid = ctype::ParseInt64(e->d_name);
    if (!pid || *pid <= 1 || *pid == ::getpid()) continue;
    const std::string download = MarkedDownload(e->d_name);
    if (!download.starts_with(folder) || download.find('/', folder.size()) != download.npos) {
      continue;
    }
    if (file::Abandoned(dir, base, download.substr(folder.size()))) {
      ::kill(static_cast<pid_t>(*pid), SIGKILL);
    }
  }
  ::closedir(d);
}

// What killed upgrades left beside `exe`: the processes of their checks,
// and the new files beside it that no running upgrade holds.
void RemoveStaleDownloads(const std::string& exe) {
  file::Fd dir(::open(DirOf(exe).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return;
  KillStaleChecks(exe, dir.get());
  file::Sweep(dir.get(), exe.substr(exe.rfind('/') + 1), file::kStreamAge);
}

std::chrono::milliseconds g_check_limit = std::chrono::seconds(10);
std::optional<std::chrono::system_clock::time_point> g_backup_clock;

}  // namespace

std::chrono::system_clock::time_point BackupClock() {
  return g_backup_clock ? *g_backup_clock : std::chrono::system_clock::now();
}
void SetBackupClock(std::optional<std::chrono::system_clock::time_point> at) {
  g_backup_clock = at;
}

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

Result<std::unique_ptr<Backup>> Backup::Make(const std::string& exe, const std::string& stamp,
                                             const file::Ops* ops) {
  auto fail = [](Err e, const char* what) { return Fail(errors::Wrap(std::move(e), what)); };
  struct stat from {};
  if (::stat(exe.c_str(), &from) != 0) {
    return fail(SysError("stat " + exe), "fail to create backup for upgrade");
  }
  auto made = file::NewFile::Make(exe, {.tag = "backup", .mode = from.st_mode & 07777, .ops = ops});
  if (!made) return fail(made.error().AsError(), "fail to create backup for upgrade");
  // Taken only after the download, but learnt now, before anything is fetched.
  if (auto free = (*made)->CanKeep(stamp.substr(stamp.rfind('/') + 1)); !free) {
    return fail(free.error().AsError(), "fail to create backup for upgrade");
  }
  std::unique_ptr<Backup> backup(new Backup(std::move(*made), stamp));
  file::Fd in(::open(exe.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.ok()) return fail(SysError("open " + exe), "fail to open origin program for backup");
  Err e = CopyFd(in.get(), backup->file_->fd());
  if (!e) {
    if (auto closed = backup->file_->Close(); !closed) e = closed.error().AsError();
  }
  if (e) return fail(e, "fail to write to backup file for upgrade");
  return backup;
}

Err Backup::Keep() {
  auto moved = file_->Keep(stamp_.substr(stamp_.rfind('/') + 1));
  if (file_->name() == stamp_.substr(stamp_.rfind('/') + 1)) kept_ = true;
  return moved ? nullptr : moved.error().AsError();
}

void Backup::Leave() { file_->Leave(); }

Err Backup::Discard() {
  if (kept_) {
    if (auto back = file_->Unkeep(); !back) return back.error().AsError();
    kept_ = false;
  }
  auto gone = file_->Remove();
  return gone ? nullptr : gone.error().AsError();
}

Err Backup::Restore(const std::string& exe) {
  const std::string name = exe.substr(exe.rfind('/') + 1);
  // The backup has its mode and owner already; only the rename is left.
  auto moved = file::Rename(file_->path(), exe);
  if (!moved && !moved.error().renamed) return moved.error().AsError();
  Leave();
  return moved ? nullptr : moved.error().AsError();
}

Result<std::unique_ptr<Download>> Download::Create(const std::string& exe) {
  RemoveStaleDownloads(exe);
  auto made = file::NewFile::Make(exe, {.tag = "download", .mode = 0600});
  if (!made) return Fail(made.error().AsError());
  return std::unique_ptr<Download>(new Download(std::move(*made), exe));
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
    if (Err e = WriteAll(file_->fd(), buf, *n)) return e;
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
  if (::fstat(fd(), &st) != 0) return SysError("stat");
  Elf64_Ehdr h{};
  if (Err e = PreadExact(fd(), &h, sizeof h, 0)) return e;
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
  // No descriptor open for writing may remain, or the exec fails as busy;
  // the lock is on the read-only one, and stays.
  if (auto closed = file_->Close(); !closed) return closed.error().AsError();
  const std::string self = path();
  if (::fchmod(fd(), 0700) != 0) return SysError("chmod " + self);

  // Beside the download, like its file: TMPDIR may name a folder that is
  // not there, and the program's own folder is one we can write to.
  auto home = file::NewFile::Make(exe_, {.tag = "home", .mode = 0700, .folder = true});
  if (!home) return home.error().AsError();
  struct Cleanup {
    file::NewFile& home;
    Err& left;
    ~Cleanup() {
      if (auto gone = home.Remove(); !gone) left = gone.error().AsError();
    }
  } cleanup{**home, home_left_};

  // The program names itself after its first argument: the name it will
  // have once installed. A group of its own, so that all it starts can be
  // killed at once.
  proc::Program program{
      .path = self,
      .args = {"version"},
      .name = exe_,
      .env = std::vector<std::string>{"HOME=" + (*home)->path(), std::string(kCheckMarker) + self},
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
  auto moved = file_->Commit(exe.substr(exe.rfind('/') + 1));
  if (!moved && !moved.error().renamed) return moved.error().AsError();
  installed_ = true;
  return moved ? nullptr : moved.error().AsError();
}

}  // namespace vurn::release
