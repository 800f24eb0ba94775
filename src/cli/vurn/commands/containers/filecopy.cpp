/*
 * Does the groundwork for copying files and trees between the local disk and containers. Stat
 * turns a typed entry into a record of what is there, including the children of a directory; Mkdir
 * and CopyFile then create targets, and GetCopySource opens what CopyFile reads. A record with a
 * ContainerIP goes through the platform client, one without it through system calls. Targets that
 * come from a listing carry a Root and are reached from it element by element without following
 * links, while a path the user typed may go through links.
 */
#include "cli/vurn/commands/containers/filecopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <re2/re2.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "cli/utils/output/output.h"
#include "cli/utils/suggestions/pattern.h"
#include "cli/vurn/env/utils.h"
#include "cli/vurn/shared/refs/container_ips.h"
#include "cli/vurn/shared/refs/refs.h"
#include "errors/errors.h"
#include "file/file.h"
#include "file/new_file.h"
#include "vurnsdk/container_file_records.h"
#include "vurnsdk/errors.h"

namespace vurn::filecopy {

namespace {

// The error number is a parameter so that a caller can save errno before a cleanup call overwrites
// it.
Err SysError(const char* op, const std::string& path, int err) {
  return MakeError(std::string(op) + " " + path + ": " + std::strerror(err));
}

// Empty elements are dropped, so "/a//b/" gives "a" and "b". The views point into `path`, which
// must outlive them.
std::vector<std::string_view> Elements(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// A local file, read a buffer at a time; closed once.
class FileBody : public http::Body {
 public:
  // Takes over the descriptor, which the destructor closes if Close was not called.
  explicit FileBody(int fd) : fd_(fd) {}
  ~FileBody() override { Close(); }
  Result<size_t> Read(char* buf, size_t n) override {
    for (;;) {
      ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      // A read interrupted by a signal is tried again; zero bytes is the end of the file and goes
      // back as a plain 0.
      if (errno != EINTR) return Fail(SysError("read", "source file", errno));
    }
  }
  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    // Marks the descriptor as gone, so a second Close, such as the destructor's, cannot close a
    // number that was reused since.
    fd_ = -1;
  }

 private:
  int fd_;
};

// Lists each directory before its contents, so a copy in this order can make a directory before
// the files in it. All names are read and the handle is closed before going deeper, so a deep tree
// holds one directory open at a time.
Err Walk(Vurn& v, const std::string& dir, std::vector<statInfo>& out) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return SysError("open", dir, errno);
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; only a cleared errno tells them apart.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  int read_error = errno;
  ::closedir(d);
  if (read_error) return SysError("readdir", dir, read_error);
  // readdir promises no order; sorting makes the copy order, and so the first failure, repeatable.
  std::stable_sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = JoinPath(dir, name);
    struct stat st;
    // lstat looks at a link itself, so a link to a directory is listed as a non-directory and not
    // entered. A link cycle therefore cannot keep the walk going.
    if (::lstat(path.c_str(), &st) != 0) return SysError("lstat", path, errno);
    v.Logger->Debug("Work dir", {{"file", name}});
    out.push_back({.Exists = true, .IsDir = S_ISDIR(st.st_mode), .FilePath = path, .Listed = true});
    if (S_ISDIR(st.st_mode)) {
      if (Err e = Walk(v, path, out)) return e;
    }
  }
  return nullptr;
}

Result<statInfo> StatLocal(Vurn& v, const std::string& entry) {
  statInfo info{.FilePath = entry};
  struct stat st;
  // Any failure of stat, not just a missing file, is reported as "does not exist" without an
  // error. stat follows links, so a typed link to a directory counts as that directory.
  if (::stat(entry.c_str(), &st) != 0) return info;
  info.Exists = true;
  info.IsDir = S_ISDIR(st.st_mode);
  if (!info.IsDir) return info;
  v.Logger->Debug("Work dir", {{"file", entry}});
  // The directory itself is the first child, ahead of everything Walk adds.
  info.Children.push_back({.Exists = true, .IsDir = true, .FilePath = entry, .Listed = true});
  if (Err e = Walk(v, entry, info.Children)) return Fail(e);
  return info;
}

// The listing of a container path; nullopt when it does not exist.
Result<std::optional<vurnsdk::ResourceStat>> List(
    const std::shared_ptr<vurnsdk::VelkClient>& client, const std::string& ip,
    const std::string& path, int64_t depth) {
  auto body = client->StatContainerFile(context::Background(), ip, path, {.Depth = depth});
  if (!body) {
    // Only this error means absence; others are passed on, so a failed request is not mistaken for
    // a missing path.
    if (errors::Is(body.error(), vurnsdk::ErrNoSuchEntry)) return std::nullopt;
    return Fail(body.error());
  }
  auto doc = vurnsdk::ReadResourceStat(**body);
  (*body)->Close();
  if (!doc) return Fail(errors::Wrap(doc.error(), "fail to stat"));
  return std::optional(std::move(*doc));
}

Result<statInfo> StatRemote(Vurn& v, const std::shared_ptr<vurnsdk::VelkClient>& client,
                            const std::string& container, const std::string& path) {
  auto ip = parseContainer(ContainerIpsOf(client), container);
  if (!ip) return Fail(ip.error());
  statInfo info{.ContainerIP = *ip};
  auto box = client->GetContainerInspect(context::Background(), *ip);
  if (!box) return Fail(errors::Wrap(box.error(), "fail to get container info"));
  info.FilePath = path;
  // A relative path is taken from the service's working directory, or "/" if it has none:
  // "app.log" under "/srv" becomes "/srv/app.log". An empty path means the working directory
  // itself. Absolute paths skip the extra request.
  if (path.empty() || path[0] != '/') {
    auto svc = client->GetServiceExport(context::Background(), box->Stack, box->Service);
    if (!svc) return Fail(errors::Wrap(svc.error(), "fail to get service info"));
    const std::string& work_dir = svc->Spec.WorkDir;
    info.FilePath = JoinPath(work_dir.empty() ? "/" : work_dir, path);
  }
  auto doc = List(client, info.ContainerIP, info.FilePath, -1);
  if (!doc) return Fail(doc.error());
  if (!*doc || (*doc)->Resources.empty()) return info;
  if (v.Logger->Enabled(logging::Level::kDebug)) {
    std::string text;
    for (const auto& r : (*doc)->Resources) text += (text.empty() ? "" : " ") + r.Path;
    v.Logger->Debug("resources", {{"resources", text}});
  }
  const auto& resources = (*doc)->Resources;
  info.Exists = true;
  // The first resource is taken as the requested path itself and the rest as its children. Unlike
  // the local listing, the top is not repeated among the children.
  info.IsDir = resources[0].IsCollection;
  for (size_t i = 1; i < resources.size(); ++i) {
    // One name that cannot be decoded fails the whole listing instead of being left out.
    auto child = HrefPath(resources[i].Path);
    if (!child) return Fail(child.error());
    info.Children.push_back({.Exists = true,
                             .IsDir = resources[i].IsCollection,
                             .ContainerIP = info.ContainerIP,
                             .FilePath = std::move(*child),
                             .Listed = true});
  }
  return info;
}

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Looks the name up relative to an open directory, so the answer concerns the same directory the
// caller is working in.
bool IsLinkAt(int dir, const std::string& name) {
  struct stat st;
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

Err RefuseLink(const std::string& path) {
  return errors::New("refusing to write through symbolic link " + path);
}

// "a" gives ".", "/a" gives "/" and "/a/b" gives "/a", so the result can always be opened as a
// directory.
std::string ParentDir(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

using file::Fd;

// The directory that will hold `target`, and the name in it. A listed target
// is reached from its Root one element at a time, none of them followed if
// it is a link, so no listing can steer a write out of the target tree.
Result<int> OpenParent(const statInfo& target, const std::string& path, std::string* leaf) {
  if (target.Root.empty()) {
    *leaf = path.substr(path.rfind('/') + 1);
    // A typed path is opened as a whole, links in its parent included. The caller owns the
    // returned descriptor, here and at the end.
    int fd = ::open(ParentDir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail(SysError("open", path, errno));
    return fd;
  }
  auto rel = RelPath(target.Root, path);
  // With Root "/out", "/out/a/b" gives "a/b" and passes, while "/out/../etc/x" gives "../etc/x"
  // and is refused. "." is refused too, as it leaves no name to write.
  if (!rel || LeavesBase(*rel) || *rel == ".") {
    return Fail(errors::New("'" + path + "' is outside the directory '" + target.Root + "'"));
  }
  auto elements = Elements(*rel);
  int fd = ::open(target.Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(SysError("open", target.Root, errno));
  std::string walked = target.Root;
  // Stops before the last element, which is the leaf: for "a/b" only "a" is opened.
  for (size_t i = 0; i + 1 < elements.size(); ++i) {
    const std::string name(elements[i]);
    walked = JoinPath(walked, name);
    // Opening relative to the held descriptor means that renaming a directory already passed
    // cannot redirect the rest of the way.
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      Err e = IsLinkAt(fd, name) ? RefuseLink(walked) : SysError("open", walked, errno);
      ::close(fd);
      return Fail(e);
    }
    ::close(fd);
    fd = next;
  }
  *leaf = std::string(elements.back());
  return fd;
}

// Everything `reader` gives, written to `fd`. Into one of the program's
// own descriptors (`own`), a reader gone is the quiet end of any output.
Err Copy(http::Body& reader, int fd, const std::string& path, bool own = false) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    auto n = reader.Read(buf.data(), buf.size());
    if (!n) return n.error();
    if (*n == 0) return nullptr;
    auto put = file::WriteAll(fd, std::string_view(buf.data(), *n));
    if (!put && own && put.error().code == EPIPE) output::EndForGoneReader();
    if (!put) return SysError("write", path, put.error().code);
  }
}

// The download written into `leaf` of `dir` as it is, a FIFO or a device.
Err WriteStream(http::Body& reader, int dir, const std::string& leaf, const std::string& path) {
  // There is no O_CREAT, so this only opens something that already exists.
  int fd = ::openat(dir, leaf.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return SysError("open", path, errno);
  Err e = Copy(reader, fd, path);
  // A close error counts only when the copy succeeded; otherwise the earlier error is the one
  // reported.
  if (::close(fd) != 0 && !e) e = SysError("close", path, errno);
  return e;
}

// Writes in one of three ways: to a descriptor the program already holds, as a stream into a FIFO
// or character device, or into a new file that replaces the old one once it is complete.
Err WriteLocal(http::Body& reader, const statInfo& target) {
  std::string path = target.FilePath;
  if (!target.Listed) {
    auto own = file::OwnDescriptor(path);
    if (!own) return SysError("open", path, own.error().code);
    // Written where it stands: a new file renamed over it would lose the
    // shell's own text before and after.
    if (*own >= 0) return Copy(reader, *own, path, /*own=*/true);
    // realpath fails when the destination does not exist yet; the path then stays as typed and a
    // new file is made there.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      path = real;  // a typed destination that is a link is written through
      std::free(real);
    }
  }
  std::string leaf;
  auto opened = OpenParent(target, path, &leaf);
  if (!opened) return opened.error();
  Fd dir(*opened);
  struct stat old;
  const int how = target.Listed ? AT_SYMLINK_NOFOLLOW : 0;
  const bool exists = ::fstatat(dir.get(), leaf.c_str(), &old, how) == 0;
  if (exists && S_ISLNK(old.st_mode)) return RefuseLink(path);
  if (exists && S_ISDIR(old.st_mode)) return SysError("open", path, EISDIR);
  // A FIFO or a character device (/dev/null, a terminal) takes the download
  // as a stream, as a shell's redirection would: there is nothing to replace.
  if (exists && (S_ISFIFO(old.st_mode) || S_ISCHR(old.st_mode))) {
    return WriteStream(reader, dir.get(), leaf, path);
  }
  if (exists && !S_ISREG(old.st_mode)) return errors::New("open " + path + ": not a regular file");
  // Renaming needs write permission on the directory only, so without this check a read-only file
  // would be replaced.
  if (exists && ::faccessat(dir.get(), leaf.c_str(), W_OK, 0) != 0) {
    return SysError("open", path, errno);
  }
  // What killed copies left: new files that no copy holds, an hour after
  // their last write.
  file::Sweep(dir.get(), leaf, file::kStreamAge);
  // The old file's mode from the start: the download may be no one else's to read.
  auto made = file::NewFile::MakeAt(
      dir.get(), ParentDir(path), leaf,
      {.tag = "scp", .mode = exists ? old.st_mode & 07777 : 0666, .masked = !exists});
  if (!made) return SysError("open", path, made.error().code);
  file::NewFile& tmp = **made;
  // Returning before Commit leaves the old file with its old content.
  if (Err e = Copy(reader, tmp.fd(), path)) return e;
  // Once renamed, the download is in place even when the folder cannot be synced.
  auto done = tmp.Commit(leaf);
  if (!done && !done.error().renamed) {
    if (done.error().not_regular) return errors::New("open " + path + ": not a regular file");
    return SysError(done.error().step.c_str(), path, done.error().code);
  }
  return nullptr;
}

// A listed local directory, made from its Root without following links.
Err MkdirBelowRoot(const statInfo& target) {
  const std::string& path = target.FilePath;
  std::string leaf;
  auto opened = OpenParent(target, path, &leaf);
  if (!opened) return opened.error();
  Fd dir(*opened);
  struct stat st;
  if (::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return RefuseLink(path);
    // An existing directory is a success. Any other kind of file falls through to mkdirat, which
    // fails with EEXIST.
    if (S_ISDIR(st.st_mode)) return nullptr;
  }
  if (::mkdirat(dir.get(), leaf.c_str(), 0777) != 0) return SysError("mkdir", path, errno);
  return nullptr;
}

}  // namespace

std::string CleanPath(std::string_view path) { return vurn::CleanPath(path); }

// An absolute `b` is still put below `a` and does not replace it; an empty side leaves just the
// other one, cleaned.
std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return CleanPath(b);
  if (b.empty()) return CleanPath(a);
  return CleanPath(std::string(a) + "/" + std::string(b));
}

// Works on the text alone and never asks the file system. From "/a/b" to "/a/c/d" the common part
// is "a", the leftover "b" turns into "..", and the result is "../c/d".
Result<std::string> RelPath(std::string_view base, std::string_view target) {
  std::string b = CleanPath(base), t = CleanPath(target);
  if ((b[0] == '/') != (t[0] == '/')) {  // both are at least "."
    return Fail(errors::New("Rel: can't make " + t + " relative to " + b));
  }
  // "." has to count as no elements at all, or it would be compared as if it were a directory
  // name.
  if (b == ".") b.clear();
  if (t == ".") t.clear();
  auto be = Elements(b), te = Elements(t);
  size_t n = 0;
  while (n < be.size() && n < te.size() && be[n] == te[n]) ++n;
  std::string out;
  for (size_t i = n; i < be.size(); ++i) {
    // Going back up from a ".." in the base would need the name of the directory it left, which
    // the text does not tell.
    if (be[i] == "..") return Fail(errors::New("Rel: can't make " + t + " relative to " + b));
    out += out.empty() ? ".." : "/..";
  }
  for (size_t i = n; i < te.size(); ++i) {
    if (!out.empty()) out += '/';
    out += te[i];
  }
  return out.empty() ? "." : out;
}

bool LeavesBase(std::string_view rel) {
  // The slash in "../" matters: a name such as "..data" only begins with two dots and stays
  // inside.
  return (!rel.empty() && rel[0] == '/') || rel == ".." || rel.substr(0, 3) == "../";
}

Result<std::string> HrefPath(std::string_view href) {
  std::string_view rest = href;
  size_t colon = rest.find(':');
  size_t slash = rest.find('/');
  // A colon marks a scheme only before the first slash and after a leading letter, so the one in
  // "/a:b" stays part of the name.
  if (colon != std::string_view::npos && colon > 0 &&
      (slash == std::string_view::npos || colon < slash) &&
      std::isalpha(static_cast<unsigned char>(rest[0]))) {
    rest.remove_prefix(colon + 1);
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    size_t end = rest.find('/');
    rest = end == std::string_view::npos ? std::string_view("/") : rest.substr(end);
  }
  // Cut before decoding, so an escaped "%3F" or "%23" survives as a character of the name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      out += rest[i];
      continue;
    }
    auto hex = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // Both digits must lie within the text; "%4" at the end is refused, not read past.
    int hi = i + 2 < rest.size() ? hex(rest[i + 1]) : -1;
    int lo = i + 2 < rest.size() ? hex(rest[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      return Fail(errors::New("bad escape in listed name '" + std::string(href) + "'"));
    }
    char c = static_cast<char>(hi * 16 + lo);
    // The system calls take C strings, which would end at the NUL and so name a different file.
    if (c == '\0') return Fail(errors::New("NUL in listed name '" + std::string(href) + "'"));
    out += c;
    i += 2;
  }
  return out;
}

Result<statInfo> Stat(Vurn& v, const std::shared_ptr<vurnsdk::VelkClient>& client,
                      const std::string& entry) {
  std::string container, path;
  // An entry matching the remote pattern is split into container and path; anything else is a
  // local path.
  if (!RE2::PartialMatch(entry, remotePattern(), &container, &path)) return StatLocal(v, entry);
  return StatRemote(v, client, container, path);
}

Err Mkdir(Vurn& v, const std::shared_ptr<vurnsdk::VelkClient>& client, const statInfo& target) {
  const std::string& path = target.FilePath;
  v.Logger->Debug("mkdir " + path);
  if (!target.ContainerIP.empty()) {
    auto doc = List(client, target.ContainerIP, path, 0);
    if (!doc) return doc.error();
    // A missing path and one that is not a directory both go on to the request, whose error is
    // then reported.
    if (*doc && !(*doc)->Resources.empty() && (*doc)->Resources[0].IsCollection) return nullptr;
    if (Err e = client->MkdirInContainer(context::Background(), target.ContainerIP, path)) {
      return errors::Wrapf(e, "fail to make directory '{}'", path);
    }
    return nullptr;
  }
  // A walk lists its own top, which is the root itself.
  if (target.Listed && !target.Root.empty() && CleanPath(path) != CleanPath(target.Root)) {
    if (Err e = MkdirBelowRoot(target))
      return errors::Wrapf(e, "fail to make directory '{}'", path);
    return nullptr;
  }
  // This is the root itself, or a listed target without one. The stat below would follow a link
  // and accept it, so links are turned away first.
  if (target.Listed && IsLink(path)) {
    return errors::Wrapf(SysError("mkdir", path, ELOOP), "fail to make directory '{}'", path);
  }
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
  // Makes one level only, so the parent must already exist.
  if (::mkdir(path.c_str(), 0777) != 0) {
    return errors::Wrapf(SysError("mkdir", path, errno), "fail to make directory '{}'", path);
  }
  return nullptr;
}

Result<std::shared_ptr<http::Body>> GetCopySource(
    const std::shared_ptr<vurnsdk::VelkClient>& client, const statInfo& source) {
  if (!source.ContainerIP.empty()) {
    auto body =
        client->DownloadFromContainer(context::Background(), source.ContainerIP, source.FilePath);
    if (!body)
      return Fail(errors::Wrapf(body.error(), "fail to download file '{}'", source.FilePath));
    return body;
  }
  int fd = ::open(source.FilePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return Fail(errors::Wrap(SysError("open", source.FilePath, errno), "fail to open source file"));
  }
  // The body now owns the descriptor and closes it at the latest when the last handle goes away.
  return std::shared_ptr<http::Body>(std::make_shared<FileBody>(fd));
}

Err CopyFile(const std::shared_ptr<vurnsdk::VelkClient>& client, http::Body& reader,
             const statInfo& target) {
  Err e;
  if (!target.ContainerIP.empty()) {
    // The upload reads the body through a shared handle it does not close.
    struct Borrowed : http::Body {
      // Not owned, so `reader` must live as long as the upload holds this handle.
      http::Body* inner;
      explicit Borrowed(http::Body* b) : inner(b) {}
      Result<size_t> Read(char* buf, size_t n) override { return inner->Read(buf, n); }
    };
    e = client->UploadToContainer(context::Background(), target.ContainerIP, target.FilePath,
                                  std::make_shared<Borrowed>(&reader));
  } else {
    e = WriteLocal(reader, target);
  }
  return e ? errors::Wrap(e, "fail to copy file") : nullptr;
}

Err RefuseSameFile(const statInfo& source, const statInfo& target) {
  bool same = false;
  if (source.ContainerIP.empty() && target.ContainerIP.empty()) {
    struct stat a, b;
    // Device and inode also match when the two paths are links to one file. A target that does not
    // exist yet fails its stat and so counts as different.
    same = ::stat(source.FilePath.c_str(), &a) == 0 && ::stat(target.FilePath.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  } else if (source.ContainerIP == target.ContainerIP) {
    // Within one container only the cleaned paths are compared. A local and a container path never
    // get here as equals, since just one of them has an IP.
    same = CleanPath(source.FilePath) == CleanPath(target.FilePath);
  }
  if (!same) return nullptr;
  return errors::New("'" + source.FilePath + "' and '" + target.FilePath + "' are the same file");
}

bool IsSkippedLink(const statInfo& source) {
  if (!source.ContainerIP.empty() || !IsLink(source.FilePath)) return false;
  struct stat st;
  // Dangling links and links to directories are skipped; a link to a file is not, and its content
  // is copied because GetCopySource follows it.
  return ::stat(source.FilePath.c_str(), &st) != 0 || S_ISDIR(st.st_mode);
}

}  // namespace vurn::filecopy
