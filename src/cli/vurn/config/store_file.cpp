#include "cli/vurn/config/store_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/vurn/env/env.h"
#include "cli/vurn/env/utils.h"

namespace vurn {
namespace {

Err SysError(const char* op, const std::string& path, int err) {
  return MakeError(std::string(op) + " " + path + ": " + std::strerror(err));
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

Err WriteInPlace(const std::string& path, std::string_view data, bool follow) {
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) return SysError("open", path, errno);
  Err e = WriteAll(fd, data, path);
  if (close(fd) != 0 && !e) e = SysError("close", path, errno);
  return e;
}

// Writes a new file beside `path` and renames it over `path`. `*created` tells
// whether the new file could be made at all, so that the caller may fall back.
Err Replace(const std::string& path, std::string_view data, bool* created) {
  *created = false;
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string tmpl = dir + "/." + base + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return SysError("open", tmpl, errno);
  *created = true;
  std::string tmp(name.data());
  Err e = fchmod(fd, 0600) == 0 ? nullptr : SysError("chmod", tmp, errno);
  if (!e) e = WriteAll(fd, data, tmp);
  if (!e && fsync(fd) != 0) e = SysError("sync", tmp, errno);
  if (close(fd) != 0 && !e) e = SysError("close", tmp, errno);
  if (!e && rename(tmp.c_str(), path.c_str()) != 0) e = SysError("rename", path, errno);
  if (e) unlink(tmp.c_str());
  return e;
}

bool IsSymlink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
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
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT;
    return Fail(SysError("open", path, errno));
  }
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
  // The user put the link there: keep it and write where it points.
  if (IsSymlink(path)) return WriteInPlace(path, data, true);
  bool created = false;
  Err e = Replace(path, data, &created);
  if (!created) return WriteInPlace(path, data, true);
  return e;
}

Err SaveFileNoFollow(const std::string& path, std::string_view data) {
  if (path.empty()) return SysError("open", path, ENOENT);
  bool created = false;
  Err e = Replace(path, data, &created);
  if (!created) return WriteInPlace(path, data, false);
  return e;
}

}  // namespace vurn
