// Replacing the running executable: its backup, the download beside it, the
// checks a download must pass, and the swap. Everything happens in the
// executable's own directory, so the swap is one rename on one file system.
// Not thread-safe: one upgrade per process.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/utils/partial/partial.h"
#include "http/body.h"

namespace vurn::release {

// The running process's executable (/proc/self/exe resolved).
Result<std::string> ExecutablePath();

// "<exe>.<YYYY-MM-DD-HHMMSS>" in local time.
std::string BackupName(const std::string& exe, std::chrono::system_clock::time_point at);

// The executable's backup, made beside it as "<exe>.backup-<8 hex>", a name
// a later upgrade takes for its own: while this object lives the file is
// locked, and it is removed by the destructor, and when an ending signal
// (proc/ending.h) ends the process, unless Leave or Restore took it. What a killed
// upgrade left under that name the next one removes (Download::Create).
class Backup {
 public:
  // Copies `exe` into a new file, created exclusively without following a
  // link, with exe's mode. Errors, wrapped: "fail to create backup for
  // upgrade", "fail to open origin program for backup", "fail to write to
  // backup file for upgrade"; on any of them no backup of ours is left.
  static Result<std::unique_ptr<Backup>> Make(const std::string& exe);
  ~Backup();
  Backup(const Backup&) = delete;
  Backup& operator=(const Backup&) = delete;

  const std::string& path() const { return path_; }
  // Renames the backup to `name` (BackupName's), which no upgrade removes:
  // from then on a kill leaves it there for good. A stale regular file of
  // ours at `name` is replaced; anything else there fails. The folder is
  // synced after (file::Rename); should that fail, the backup has the name
  // all the same.
  Err Keep(const std::string& name);
  // The file stays where it is after this object.
  void Leave();
  // Renames the backup over `exe`: "rename <backup>: <reason>" on failure;
  // "sync <folder>: <reason>" when it was put back but the folder could not
  // be synced.
  Err Restore(const std::string& exe);

 private:
  Backup(std::string path, int fd);
  std::string path_;
  int fd_;
  std::optional<partial::Guard> guard_;
  bool left_ = false;
};

// How long a download's check run may take (CheckRuns): 10 s, unless the
// test tree's copy of the program set it. Not thread-safe.
std::chrono::milliseconds CheckLimit();
void SetCheckLimit(std::chrono::milliseconds limit);

// The largest release a download may hold.
inline constexpr int64_t kMaxDownloadBytes = int64_t{1} << 30;

// A new file "<exe>.download-<8 hex>" beside the executable, created
// exclusively with mode 0600 and locked while this object lives. Removed by
// the destructor unless Install succeeded, and when an ending signal
// (proc/ending.h) ends the process first.
class Download {
 public:
  // Removes what earlier upgrades that were killed left (their downloads
  // and backups: regular, ours, not locked by a running upgrade; their
  // checks' homes; the processes of their checks, found by the marker in
  // their environment, ours only), then makes the file. Fails with
  // the system's error when the file cannot be created.
  static Result<std::unique_ptr<Download>> Create(const std::string& exe);
  ~Download();
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

  // Copies `body` into the file. It must not be empty nor longer than `cap`;
  // a declared `length` (>= 0; -1 when none) must be matched exactly, and a
  // declared length over `cap` fails before anything is read.
  Err CopyFrom(http::Body& body, int64_t length, int64_t cap = kMaxDownloadBytes);
  // Whether the file is an ELF 64-bit little-endian x86-64 executable (type
  // EXEC or DYN) whose headers lie inside it.
  Err CheckExecutable();
  // Runs the file as "<exe> version" (the executable's path as its first
  // argument, which a program takes its name from) in a process group of its
  // own, with standard input and error on /dev/null, HOME an empty directory
  // "<path>.home-XXXXXX" beside the download, VURN_UPGRADE_CHECK the
  // download's path (the marker Create looks for) and no other environment
  // (so no release index and no store), and fails unless it exits 0 within
  // `limit`, every process it started has ended within a second after it,
  // and its first line begins with `version_prefix` ("vurn version ").
  // Whatever of it still runs then is killed and reaped, detached
  // descendants included, and so it is when an ending signal ends the
  // upgrade meanwhile (proc/run.h: nothing else may start processes
  // then). After this the file is held read-only.
  Err CheckRuns(std::string_view version_prefix, std::chrono::milliseconds limit = CheckLimit());
  // Puts the file in the place of `exe` with exe's owner and mode
  // (file::Commit: synced, renamed, the folder synced). On failure `exe`
  // is untouched unless installed(): the rename was made, the folder's sync
  // failed, and a restore is due.
  Err Install(const std::string& exe);
  bool installed() const { return installed_; }

 private:
  Download(std::string path, int fd) : path_(std::move(path)), fd_(fd), guard_(path_) {}
  std::string path_;
  int fd_;
  partial::Guard guard_;
  bool installed_ = false;
};

}  // namespace vurn::release
