// Replacing the running executable: its backup, the download beside it, the
// checks a download must pass, and the swap. Everything happens in the
// executable's own directory, so the swap is one rename on one file system.
// Not thread-safe: one upgrade per process.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "http/body.h"

namespace vurn::release {

// The running process's executable (/proc/self/exe resolved).
Result<std::string> ExecutablePath();

// "<exe>.<YYYY-MM-DD-HHMMSS>" in local time.
std::string BackupName(const std::string& exe, std::chrono::system_clock::time_point at);

// Copies `exe` to `backup`, created exclusively without following a link,
// with exe's mode. A stale regular file of ours at `backup` is removed first;
// a link or another user's file is left alone and fails. Errors, wrapped:
// "fail to create backup for upgrade", "fail to open origin program for
// backup", "fail to write to backup file for upgrade"; on any of them no
// backup of ours is left.
Err MakeBackup(const std::string& exe, const std::string& backup);

// A new file beside the executable, created exclusively with mode 0600.
// Removed by the destructor unless Install succeeded.
class Download {
 public:
  // Fails with the system's error when the file cannot be created.
  static Result<std::unique_ptr<Download>> Create(const std::string& exe);
  ~Download();
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

  // Copies `body` into the file; `length` is the declared length and the
  // body must be exactly that long and not empty.
  Err CopyFrom(http::Body& body, int64_t length);
  // Whether the file is an ELF 64-bit little-endian x86-64 executable (type
  // EXEC or DYN) whose headers lie inside it.
  Err CheckExecutable();
  // fsync, the executable's owner (as root) and then its mode, and the
  // rename over `exe`. On failure `exe` is untouched.
  Err Install(const std::string& exe);

 private:
  Download(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_;
  bool installed_ = false;
};

// fsyncs the directory holding `path`, which makes a rename in it durable.
Err SyncDirectory(const std::string& path);

}  // namespace vurn::release
