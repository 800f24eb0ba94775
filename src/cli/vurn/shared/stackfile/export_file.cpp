#include "cli/vurn/shared/stackfile/export_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/vurn/config/store_file.h"
#include "cli/vurn/shared/output/output.h"

namespace vurn::stackfile {
namespace {

Err SysError(const char* step, const std::string& path, int err) {
  return MakeError(std::string(step) + " " + path + ": " + std::strerror(err));
}

Err WriteAll(const FileOps& ops, int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ops.write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write", path, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return nullptr;
}

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Err WriteInPlace(const FileOps& ops, const std::string& path, std::string_view text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return SysError("open", path, errno);
  Err e = WriteAll(ops, fd, text, path);
  if (close(fd) != 0 && !e) e = SysError("close", path, errno);
  return e;
}

}  // namespace

Err WriteExportFile(const std::string& path, std::string_view text, const FileOps& ops) {
  struct stat old;
  bool exists = stat(path.c_str(), &old) == 0;
  // Checked before the links are walked: /dev/stdout ends at "pipe:[n]".
  if (exists && !S_ISREG(old.st_mode)) return WriteInPlace(ops, path, text);
  auto target = SymlinkTarget(path);
  if (!target) return target.error();

  size_t slash = target->rfind('/');
  std::string base = slash == std::string::npos ? *target : target->substr(slash + 1);
  std::string tmpl = DirOf(*target) + "/." + base + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  // mkostemp opens with O_CREAT|O_EXCL and mode 0600.
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return WriteInPlace(ops, *target, text);
  std::string tmp(name.data());
  Err e = nullptr;
  if (exists && fchmod(fd, old.st_mode & 07777) != 0) e = SysError("chmod", tmp, errno);
  if (!e) e = WriteAll(ops, fd, text, *target);
  if (!e && ops.fsync(fd) != 0) e = SysError("sync", *target, errno);
  if (close(fd) != 0 && !e) e = SysError("close", *target, errno);
  if (!e && rename(tmp.c_str(), target->c_str()) != 0) e = SysError("rename", *target, errno);
  if (e) unlink(tmp.c_str());
  return e;
}

Err DeliverExport(Vurn& v, const std::string& output, std::string_view text) {
  if (output.empty()) return WriteOut(v, text);
  return WriteExportFile(output, text);
}

}  // namespace vurn::stackfile
