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
#include "file/new_file.h"
#include "http/body.h"

namespace vurn::release {

// The running process's executable (/proc/self/exe resolved).
Result<std::string> ExecutablePath();

// "<exe>.<YYYY-MM-DD-HHMMSS>" in local time.
std::string BackupName(const std::string& exe, std::chrono::system_clock::time_point at);

// The time a backup is named after: now, unless the test tree's copy of the
// program set one (SetBackupClock). Not thread-safe.
std::chrono::system_clock::time_point BackupClock();
void SetBackupClock(std::optional<std::chrono::system_clock::time_point> at);

// The executable's backup, a new file beside it (file::NewFile, tag
// "backup") while the upgrade runs: removed by the destructor, and when an
// ending signal (proc/ending.h) ends the process, unless it was kept; a kill
// leaves it to a later upgrade's sweep. Once given its stamp name (Keep) it
// is no upgrade's to remove: a kill then leaves it, the copy a restore needs.
class Backup {
 public:
  // Copies `exe` into the new file with exe's mode, and checks that `stamp`
  // (BackupName's) can be taken. Errors, wrapped: "fail to create backup
  // for upgrade" (the stamp's name taken by anything but a regular file of
  // ours among them), "fail to open origin program for backup", "fail to
  // write to backup file for upgrade"; on any of them no backup is left.
  // `ops` replaces the system calls of the backup's file (tests).
  static Result<std::unique_ptr<Backup>> Make(const std::string& exe, const std::string& stamp,
                                              const file::Ops* ops = nullptr);

  std::string path() const { return file_->path(); }
  bool kept() const { return kept_; }
  // Renames the backup to its stamp name, which no upgrade removes. A stale
  // regular file of ours there is replaced; anything else fails. The folder
  // is synced after; should that fail, the backup has the name all the same.
  Err Keep();
  // The backup stays where it is after this object.
  void Leave();
  // The backup is not wanted: a stamp copy is renamed back to a name of the
  // scheme first, so that what a failing removal leaves is swept later.
  Err Discard();
  // Renames the backup over `exe`: "rename <backup>: <reason>" on failure;
  // "sync <folder>: <reason>" when it was put back but the folder could not
  // be synced.
  Err Restore(const std::string& exe);

 private:
  Backup(std::unique_ptr<file::NewFile> file, std::string stamp)
      : file_(std::move(file)), stamp_(std::move(stamp)) {}
  std::unique_ptr<file::NewFile> file_;
  std::string stamp_;
  bool kept_ = false;
};

// How long a download's check run may take (CheckRuns): 10 s, unless the
// test tree's copy of the program set it. Not thread-safe.
std::chrono::milliseconds CheckLimit();
void SetCheckLimit(std::chrono::milliseconds limit);

// The largest release a download may hold.
inline constexpr int64_t kMaxDownloadBytes = int64_t{1} << 30;

// A new file beside the executable (file::NewFile, tag "download"), mode
// 0600 and locked while this object lives. Removed by the destructor unless
// Install succeeded, and when an ending signal (proc/ending.h) ends the
// process first.
class Download {
 public:
  // Removes what earlier upgrades that were killed left (the sweep of the
  // executable's new files, file::Sweep, after kStreamAge; the processes of
  // their checks, found by the marker in their environment, ours only),
  // then makes the file. Fails with the system's error when the file cannot
  // be created.
  static Result<std::unique_ptr<Download>> Create(const std::string& exe);
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  std::string path() const { return file_->path(); }
  // The read-only descriptor, open as long as this object.
  int fd() const { return file_->held_fd(); }

  // Copies `body` into the file. It must not be empty nor longer than `cap`;
  // a declared `length` (>= 0; -1 when none) must be matched exactly, and a
  // declared length over `cap` fails before anything is read.
  Err CopyFrom(http::Body& body, int64_t length, int64_t cap = kMaxDownloadBytes);
  // Whether the file is an ELF 64-bit little-endian x86-64 executable (type
  // EXEC or DYN) whose headers lie inside it.
  Err CheckExecutable();
  // Runs the file as "<exe> version" (the executable's path as its first
  // argument, which a program takes its name from) in a process group of its
  // own, with standard input and error on /dev/null, HOME an empty folder
  // beside the download (file::NewFile, tag "home"), VURN_UPGRADE_CHECK the
  // download's path (the marker Create looks for) and no other environment
  // (so no release index and no store), and fails unless it exits 0 within
  // `limit`, every process it started has ended within a second after it,
  // and its first line begins with `version_prefix` ("vurn version ").
  // Whatever of it still runs then is killed and reaped, detached
  // descendants included, and so it is when an ending signal ends the
  // upgrade meanwhile (proc/run.h: nothing else may start processes
  // then). After this the file is held read-only. A home that could not be
  // removed is told by home_left().
  Err CheckRuns(std::string_view version_prefix, std::chrono::milliseconds limit = CheckLimit());
  // Why the check's home stayed behind; nullptr when it did not.
  const Err& home_left() const { return home_left_; }
  // Puts the file in the place of `exe` with exe's owner and mode
  // (file::NewFile::Commit: synced, closed, renamed, the folder synced). On
  // failure `exe` is untouched unless installed(): the rename was made, the
  // folder's sync failed, and a restore is due.
  Err Install(const std::string& exe);
  bool installed() const { return installed_; }

 private:
  Download(std::unique_ptr<file::NewFile> file, std::string exe)
      : file_(std::move(file)), exe_(std::move(exe)) {}
  std::unique_ptr<file::NewFile> file_;
  std::string exe_;
  Err home_left_;
  bool installed_ = false;
};

}  // namespace vurn::release
