#include "cli/vurn/config/store_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "cli/vurn/env/env.h"
#include "cli/vurn/env/utils.h"
#include "http/redact.h"

namespace vurn {

std::string ShownPath(const std::string& path);

namespace {

Err SysError(const char* op, const std::string& path, int err) {
  return MakeError(std::string(op) + " " + ShownPath(path) + ": " + std::strerror(err));
}

Err NotRegular(const std::string& path) {
  return MakeError("open " + ShownPath(path) + ": not a regular file");
}

Err WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write", path, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return nullptr;
}

// Opens without blocking (a FIFO may have no writer, a device no end) and
// keeps only regular files. `*missing` tells that nothing is at `path`.
Result<int> OpenRegular(const std::string& path, int flags, bool* missing = nullptr) {
  int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (missing) *missing = errno == ENOENT;
    return Fail(SysError("open", path, errno));
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    return Fail(SysError("stat", path, err));
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return Fail(NotRegular(path));
  }
  return fd;
}

// The room for the new content is taken before the old is overwritten, and
// the file is cut to its new length only after a full write, so a full disk
// fails the save before anything of the old content goes.
Err WriteInPlace(const std::string& path, std::string_view data, bool follow) {
  auto fd = OpenRegular(path, O_WRONLY | O_CREAT | (follow ? 0 : O_NOFOLLOW));
  if (!fd) return fd.error();
  Err e;
  if (!data.empty()) {
    int err = posix_fallocate(*fd, 0, static_cast<off_t>(data.size()));
    if (err != 0 && err != EOPNOTSUPP && err != EINVAL) e = SysError("write", path, err);
  }
  if (!e) e = WriteAll(*fd, data, path);
  if (!e && ftruncate(*fd, static_cast<off_t>(data.size())) != 0) {
    e = SysError("truncate", path, errno);
  }
  if (close(*fd) != 0 && !e) e = SysError("close", path, errno);
  return e;
}

struct Place {
  std::string dir;
  std::string base;
};

Place Split(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

constexpr size_t kTempSuffix = 6;  // mkostemp's "XXXXXX"
// A younger leftover may be the file of a save that has not locked it yet.
constexpr time_t kLeftoverAge = 10;

// Removes the new files of earlier saves of `at` that were killed before
// their rename: ".<base>.XXXXXX", regular, ours, old enough, and not locked
// by a save that is still running.
void RemoveLeftovers(const Place& at) {
  DIR* d = opendir(at.dir.c_str());
  if (!d) return;
  const std::string prefix = "." + at.base + ".";
  const time_t now = time(nullptr);
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() != prefix.size() + kTempSuffix || !name.starts_with(prefix)) continue;
    int fd = openat(dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        now - st.st_mtime >= kLeftoverAge && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlinkat(dirfd(d), e->d_name, 0);
    }
    close(fd);
  }
  closedir(d);
}

// Writes a new file beside `path` and renames it over `path`, with the old
// file's mode and owner when `keep_mode` (else mode 0600). `*fall_back` tells
// that the new file could not be made for a reason other than a full disk,
// so that the caller may write in place. Errors name `path`, the file the
// user knows.
Err Replace(const std::string& path, std::string_view data, bool keep_mode, bool* fall_back) {
  *fall_back = false;
  struct stat old;
  bool exists = lstat(path.c_str(), &old) == 0;
  // Only SaveFileNoFollow gets here with a link, which it replaces; anything
  // else the user put there stays.
  if (exists && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) return NotRegular(path);
  bool keep = keep_mode && exists && S_ISREG(old.st_mode);
  Place at = Split(path);
  RemoveLeftovers(at);
  std::string tmpl = at.dir + "/." + at.base + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    // Writing in place on a full disk would cut the old store.
    *fall_back = errno != ENOSPC && errno != EDQUOT;
    return SysError("write", path, errno);
  }
  // Held until the file is renamed or removed, so no other save takes it for
  // a leftover.
  flock(fd, LOCK_EX | LOCK_NB);
  std::string tmp(name.data());
  Err e =
      fchmod(fd, keep ? old.st_mode & 0777 : 0600) == 0 ? nullptr : SysError("chmod", path, errno);
  // Root saving another user's store must not lock that user out; anyone
  // else cannot give a file away and keeps the store as their own.
  if (!e && keep && (old.st_uid != geteuid() || old.st_gid != getegid()) &&
      fchown(fd, old.st_uid, old.st_gid) != 0 && geteuid() == 0) {
    e = SysError("chown", path, errno);
  }
  if (!e) e = WriteAll(fd, data, path);
  if (!e && fsync(fd) != 0) e = SysError("sync", path, errno);
  if (!e && rename(tmp.c_str(), path.c_str()) != 0) e = SysError("rename", path, errno);
  if (e) unlink(tmp.c_str());
  if (close(fd) != 0 && !e) e = SysError("close", path, errno);
  return e;
}

// Where the chain of symbolic links at `path` ends (that file may not exist
// yet); `path` itself when it is no link.
Result<std::string> LinkTarget(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return Fail(SysError("readlink", path, errno));
    if (static_cast<size_t>(n) >= buf.size()) return Fail(SysError("readlink", path, ENAMETOOLONG));
    std::string target(buf.data(), static_cast<size_t>(n));
    path = target.starts_with("/") ? target : Split(path).dir + "/" + target;
  }
  return Fail(SysError("open", path, ELOOP));
}

// Every "/" as "%2F", so that the host stays one file name.
std::string EscapeSlashes(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '/') {
      out += "%2F";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

Result<std::string> SymlinkTarget(const std::string& path) { return LinkTarget(path); }

std::string ShownPath(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, base) + http::RedactedAddress(std::string_view(path).substr(base));
}

Result<std::string> UserHomeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  uid_t uid = getuid();
  int rc = getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
  if (rc != 0 || !found || !pw.pw_dir || !*pw.pw_dir) {
    return Fail(MakeError("no home directory for user id " + std::to_string(uid)));
  }
  return std::string(pw.pw_dir);
}

std::string ConfigFilenameFor(const std::string& dir, const std::string& app_name,
                              const std::string& app_host) {
  std::string name = app_name;
  if (!app_host.empty() && app_host != VURN_DEFAULT_APP_HOST) {
    auto host = LookupAppHostName(app_host);
    name += "-" + EscapeSlashes(host ? *host : app_host);
  }
  name += ".json";
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string getConfigFilename(const std::string& dir, const std::string& app_name) {
  return ConfigFilenameFor(dir, app_name, AppHost);
}

Err MakeDirs(const std::string& dir) {
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return SysError("mkdir", part, errno);
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return SysError("mkdir", dir, errno);
  if (!S_ISDIR(st.st_mode)) return SysError("mkdir", dir, ENOTDIR);
  return nullptr;
}

Result<std::string> ReadWholeFile(const std::string& path, bool* missing) {
  *missing = false;
  auto opened = OpenRegular(path, O_RDONLY, missing);
  if (!opened) return Fail(opened.error());
  int fd = *opened;
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    int err = errno;
    close(fd);
    return Fail(SysError("read", path, err));
  }
  close(fd);
  return out;
}

Err SaveFile(const std::string& path, std::string_view data) {
  if (path.empty()) return SysError("open", path, ENOENT);
  // The user put the link there: keep it and replace what it points to.
  auto target = LinkTarget(path);
  if (!target) return target.error();
  bool fall_back = false;
  Err e = Replace(*target, data, /*keep_mode=*/true, &fall_back);
  if (fall_back) return WriteInPlace(*target, data, true);
  return e;
}

Err SaveFileNoFollow(const std::string& path, std::string_view data) {
  if (path.empty()) return SysError("open", path, ENOENT);
  bool fall_back = false;
  Err e = Replace(path, data, /*keep_mode=*/false, &fall_back);
  if (fall_back) return WriteInPlace(path, data, false);
  return e;
}

}  // namespace vurn
