/*
 * Reads whole files and saves them so that the old text is normally replaced in one step.
 * SaveWhole settles the real target, writes a new file beside it, and commits that: contents
 * synced, owner and mode set, renamed over the target, folder synced. Writing in place is the
 * fallback for targets that are no regular files or that cannot be replaced, where the options
 * allow it. Errors travel as Failure values, and the system calls that change data go largely
 * through an Ops table that callers may supply. The remaining functions walk links, recognise the
 * process's own descriptors, and build names and folders.
 */
#include "file/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "file/new_file.h"
#include "proc/ending.h"

namespace vurn::file {
namespace {

constexpr const char* kNotRegular = "not a regular file";

const Ops kRealOps;
// A null pointer selects the real system calls.
const Ops& OpsOf(const Ops* ops) { return ops ? *ops : kRealOps; }

tl::unexpected<Failure> Sys(const char* step, const std::string& path, int code) {
  return tl::unexpected(Failure{step, path, code, std::strerror(code)});
}

// Code 0 marks a refusal decided here, with no errno behind it.
tl::unexpected<Failure> Ours(const char* step, const std::string& path, std::string reason) {
  return tl::unexpected(Failure{step, path, 0, std::move(reason)});
}

tl::unexpected<Failure> NotRegular(const std::string& path, int code = 0) {
  return tl::unexpected(Failure{"open", path, code, kNotRegular, /*not_regular=*/true});
}

struct Place {
  std::string dir;
  std::string base;
};

// "/a" gives "/" and "a", "x/y" gives "x" and "y", and a bare "a" gives "." and "a", so the folder
// part can be opened for a path that names a file.
Place Split(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Short writes carry on at the advanced offset. A write of 0 bytes counts as EIO, or the loop
// might never end.
Done PwriteAll(int fd, std::string_view data, off_t at, const Ops& ops) {
  while (!data.empty()) {
    ssize_t n = ops.pwrite(fd, data.data(), data.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Sys("write", "", n < 0 ? errno : EIO);
    data.remove_prefix(static_cast<size_t>(n));
    at += n;
  }
  return {};
}

// The write loops know just a descriptor and leave the path empty; this fills it in.
Done Named(Done done, const std::string& path) {
  if (!done) done.error().path = path;
  return done;
}

// The in-place form of kPaddedWhenStuck (see the header): valid text
// between any two of its calls.
Done WritePadded(const std::string& path, std::string_view data, bool no_links, const Ops& ops) {
  proc::Deferral defer;
  // O_NONBLOCK keeps the open from waiting on a FIFO, which the type check below then refuses.
  Fd fd(open(path.c_str(),
             O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | (no_links ? O_NOFOLLOW : 0), 0600));
  if (!fd.ok()) return Sys("open", path, errno);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return Sys("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return NotRegular(path);
  // With 100 old bytes and 150 new ones, 50 blanks are appended and then all 150 bytes are
  // written. With 60 new ones, the text is padded to 100, written over the old, and cut to 60 at
  // the end.
  const size_t old_size = static_cast<size_t>(st.st_size);
  const size_t padded = std::max(old_size, data.size());
  if (padded > old_size) {
    // Blanks after the old text keep it valid, and take the room first.
    Done grown = PwriteAll(fd.get(), std::string(padded - old_size, ' '), st.st_size, ops);
    if (!grown) {
      // Takes back a partial growth, as the old text itself has not been touched yet.
      ops.ftruncate(fd.get(), st.st_size);
      return Named(grown, path);
    }
  }
  std::string text(data);
  text.resize(padded, ' ');
  if (Done put = PwriteAll(fd.get(), text, 0, ops); !put) return Named(put, path);
  // The new text must reach the disk before the cut, which drops the blanks that follow it.
  if (ops.fsync(fd.get()) != 0) return Sys("sync", path, errno);
  if (ops.ftruncate(fd.get(), static_cast<off_t>(data.size())) != 0) {
    return Sys("truncate", path, errno);
  }
  if (int err = fd.Close()) return Sys("close", path, err);
  return {};
}

// A FIFO or a device takes the text as a stream: there is no file to replace.
Done WriteTruncating(const std::string& path, std::string_view data, const Ops& ops) {
  // Without O_CREAT, a target that has vanished meanwhile is an error and no regular file takes
  // its place.
  Fd fd(open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (!fd.ok()) return Sys("open", path, errno);
  if (Done put = WriteAll(fd.get(), data, &ops); !put) return Named(put, path);
  if (int err = fd.Close()) return Sys("close", path, err);
  return {};
}

// Makes a rename in `dir`, or else in the folder holding `path`, last.
Done SyncFolder(int dir, const std::string& path, const Ops& ops) {
  // With a real `dir` descriptor that folder is synced directly, and the name serves just for
  // error messages.
  const std::string name = Split(path).dir;
  Fd own(dir == AT_FDCWD ? open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
  if (dir == AT_FDCWD && !own.ok()) return Sys("open", name, errno);
  if (ops.fsync(dir == AT_FDCWD ? own.get() : dir) != 0) return Sys("sync", name, errno);
  return {};
}

// Rename's and Commit's move (see Rename).
Done Move(int dir, const std::string& from, const std::string& to, bool over_link, const Ops& ops) {
  struct stat st;
  // rename would replace a FIFO or a device without complaint, so the target's own type is checked
  // first. A missing target passes.
  if (fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode) &&
      !(over_link && S_ISLNK(st.st_mode))) {
    return tl::unexpected(
        Failure{"rename", to, S_ISDIR(st.st_mode) ? EISDIR : 0, kNotRegular, /*not_regular=*/true});
  }
  if (ops.renameat(dir, from.c_str(), dir, to.c_str()) != 0) return Sys("rename", from, errno);
  Done synced = SyncFolder(dir, to, ops);
  // Tells the caller that the new file already has its final name, so it must not treat the old
  // text as still there.
  if (!synced) synced.error().renamed = true;
  return synced;
}

uint32_t Digest(std::string_view s) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace

std::string Failure::Text(std::string_view shown) const {
  return step + " " + std::string(shown) + ": " + reason;
}

Outcome<std::string> ReadWhole(const std::string& path, const ReadOptions& options) {
  const int flags = O_RDONLY | O_CLOEXEC | (options.no_links ? O_NOFOLLOW : 0);
  // O_NONBLOCK lets a FIFO without a writer open at once instead of hanging. The checks that
  // follow use the open descriptor, so they judge the very file that is read.
  Fd fd(open(path.c_str(), flags | O_NONBLOCK));
  if (!fd.ok()) return Sys("open", path, errno);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return Sys("stat", path, errno);
  if (S_ISDIR(st.st_mode)) return NotRegular(path, EISDIR);
  if (S_ISFIFO(st.st_mode) && options.allow_pipe) {
    // Opened again as a plain open would: waiting for a writer, then reading
    // until the last one is gone.
    fd.Reset(open(path.c_str(), flags));
    if (!fd.ok()) return Sys("open", path, errno);
    if (fstat(fd.get(), &st) != 0) return Sys("stat", path, errno);
    // The path was opened a second time and may name something else by now.
    if (!S_ISFIFO(st.st_mode)) return NotRegular(path);
  } else if (!S_ISREG(st.st_mode)) {
    return NotRegular(path);
  }
  if (options.own_only && (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
    return Ours("open", path, "not our own");
  }
  std::string out;
  std::vector<char> buf(64 * 1024);
  for (;;) {
    ssize_t n = read(fd.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Sys("read", path, errno);
    if (n == 0) break;
    // Subtracting cannot wrap, since `out` never grows past the limit. With a limit of 10 and 8
    // bytes held, a read of 3 is refused and one of 2 accepted.
    if (static_cast<size_t>(n) > options.max_bytes - out.size()) {
      return Ours("read", path, "larger than " + std::to_string(options.max_bytes) + " bytes");
    }
    out.append(buf.data(), static_cast<size_t>(n));
  }
  return out;
}

Done WriteAll(int fd, std::string_view data, const Ops* ops) {
  const Ops& o = OpsOf(ops);
  while (!data.empty()) {
    ssize_t n = o.write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Sys("write", "", n < 0 ? errno : EIO);
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Done SaveWhole(const std::string& path, std::string_view data, const SaveOptions& options) {
  const Ops& ops = OpsOf(options.ops);
  if (path.empty()) return Sys("open", path, ENOENT);
  std::string target = path;
  // own_only overrules kFollow: the entry at the path itself is then judged and replaced, not what
  // a link leads to.
  const bool follow = options.links == Links::kFollow && !options.own_only;
  struct stat end;
  // Checked before the links are walked: /dev/stdout ends at "pipe:[n]".
  if (options.in_place == InPlace::kForNonRegular && follow && stat(path.c_str(), &end) == 0 &&
      !S_ISREG(end.st_mode) && !S_ISDIR(end.st_mode)) {
    return WriteTruncating(path, data, ops);
  }
  if (follow) {
    // A dangling link yields the missing name at its end, so the save creates that file and keeps
    // the link.
    auto end = LinkTarget(path);
    if (!end) return tl::unexpected(end.error());
    target = *end;
  }
  struct stat old;
  // lstat, so a link that was not followed is seen as a link; it passes the type checks and is
  // replaced by the rename.
  const bool exists = lstat(target.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return NotRegular(target, EISDIR);
  if (exists && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
    if (options.in_place == InPlace::kForNonRegular) return WriteTruncating(target, data, ops);
    return NotRegular(target);
  }
  if (options.own_only && exists && old.st_uid != geteuid()) {
    // Sticky /tmp refuses another user's file, but not to root.
    return Ours("open", target, "not our own");
  }
  const Place at = Split(target);
  if (options.sweep) Sweep(target, kWholeSaveAge);

  // From the new file to its rename or removal: a signal then would leave
  // the old text while the new one was all but in place.
  proc::Deferral defer;
  auto made = NewFile::Make(target, {.tag = "save", .ops = &ops});
  if (!made) {
    const int err = made.error().code;
    // Written in place on a full disk, the old text would be cut.
    if (options.in_place == InPlace::kPaddedWhenStuck && err != ENOSPC && err != EDQUOT) {
      return WritePadded(target, data, !follow, ops);
    }
    return Sys("open", target, err ? err : EIO);
  }
  NewFile& tmp = **made;
  if (Done put = WriteAll(tmp.fd(), data, &ops); !put) {
    put.error().path = target;
    return put;
  }
  Done done = tmp.Commit(at.base, {.owner = options.owner, .over_link = true, .ops = &ops});
  // A folder that cannot be synced leaves the save made: the text is in place.
  if (!done && !done.error().renamed) {
    // Copied first, so the cause survives the removal of the new file.
    Failure f = done.error();
    (void)tmp.Remove();
    // A file mounted over the target cannot be replaced, only rewritten.
    if (f.step == "rename" && f.code == EBUSY && options.in_place == InPlace::kPaddedWhenStuck) {
      return WritePadded(target, data, !follow, ops);
    }
    f.path = target;
    return tl::unexpected(std::move(f));
  }
  return {};
}

Done Rename(const std::string& from, const std::string& to, const Ops* ops) {
  return Move(AT_FDCWD, from, to, /*over_link=*/false, OpsOf(ops));
}

// The contents are synced before the rename, so that after a crash the final name does not stand
// for a file whose data was never written.
Done Commit(int fd, const std::string& from, const std::string& to, const CommitOptions& options) {
  if (Done ready = PrepareCommit(fd, from, to, options); !ready) return ready;
  return Move(options.dir, from, to, options.over_link, OpsOf(options.ops));
}

// The move half of Commit alone: nothing here syncs the new file or sets its mode, which is
// PrepareCommit's part.
Done MoveIn(int dir, const std::string& from, const std::string& to, bool over_link,
            const Ops* ops) {
  return Move(dir, from, to, over_link, OpsOf(ops));
}

Done PrepareCommit(int fd, const std::string& from, const std::string& to,
                   const CommitOptions& options) {
  const Ops& ops = OpsOf(options.ops);
  if (ops.fsync(fd) != 0) return Sys("sync", from, errno);
  struct stat made;
  if (fstat(fd, &made) != 0) return Sys("stat", from, errno);
  mode_t mode = 0600;
  struct stat old;
  // With kKeep the mode comes from the regular file being replaced, or from the new file when
  // there is none; otherwise it is 0600.
  if (options.owner == Owner::kKeep) {
    const bool keep =
        fstatat(options.dir, to.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    mode = (keep ? old.st_mode : made.st_mode) & 07777;
    // Root replacing another user's file must not lock that user out; anyone
    // else cannot give a file away and keeps it as their own.
    if (keep && (old.st_uid != made.st_uid || old.st_gid != made.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0 && geteuid() == 0) {
      return Sys("chown", from, errno);
    }
  }
  // Comes after the chown, which may clear the set-user-ID and set-group-ID bits.
  if (fchmod(fd, mode) != 0) return Sys("chmod", from, errno);
  return {};
}

namespace {

// Descriptors from 1024 up are not recorded, and OwnDescriptor refuses them once the start set is
// noted.
constexpr int kNotedMax = 1024;
std::atomic<bool> g_noted{false};
std::atomic<bool> g_at_start[kNotedMax];

// Whether `path` is a name of one of our descriptors; its number in `fd`.
bool NamesOwnDescriptor(std::string_view path, int* fd) {
  const std::string pid = "/proc/" + std::to_string(getpid()) + "/fd/";
  for (std::string_view prefix :
       {std::string_view("/proc/self/fd/"), std::string_view("/proc/thread-self/fd/"),
        std::string_view(pid), std::string_view("/dev/fd/")}) {
    if (!path.starts_with(prefix)) continue;
    std::string_view digits = path.substr(prefix.size());
    // Nine digits at most keep the sum below within an int. "/dev/fd/12" gives 12, while
    // "/dev/fd/1/x" is no descriptor name.
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != digits.npos) {
      return false;
    }
    int n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    *fd = n;
    return true;
  }
  return false;
}

}  // namespace

// Call it before the program opens files of its own, since whatever is open now counts as
// inherited. If the folder cannot be listed, OwnDescriptor goes on accepting just 0 to 2.
void NoteStartDescriptors() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return;
  while (dirent* e = readdir(d)) {
    int fd = -1;
    // The made-up prefix reuses the digit check, which drops "." and "..". The descriptor that
    // lists the folder is skipped, as it closes below.
    if (!NamesOwnDescriptor("/dev/fd/" + std::string(e->d_name), &fd) || fd == dirfd(d)) continue;
    if (fd < kNotedMax) g_at_start[fd] = true;
  }
  closedir(d);
  // Set last, so a thread that sees it true also sees the full table.
  g_noted = true;
}

// Follows links until a name is one of our descriptors: "/dev/stdout" usually leads to
// "/proc/self/fd/1" and gives 1. The answer is -1 when the path leads elsewhere, and EBADF when
// the descriptor was not there at the start or is closed now.
Outcome<int> OwnDescriptor(const std::string& start) {
  std::string path = start;
  for (int hops = 0; hops <= 40; ++hops) {
    int fd = -1;
    if (NamesOwnDescriptor(path, &fd)) {
      const bool at_start = g_noted ? fd < kNotedMax && g_at_start[fd].load() : fd <= 2;
      if (!at_start || fcntl(fd, F_GETFD) < 0) return Sys("open", start, EBADF);
      return fd;
    }
    // The name reached by the 40th link is still examined above, but no further link is followed.
    if (hops == 40) break;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return -1;
    // One byte more than the reported size: readlink cuts silently, so a completely filled buffer
    // means the link may be longer.
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0 || static_cast<size_t>(n) >= buf.size()) return -1;
    std::string target(buf.data(), static_cast<size_t>(n));
    // A relative target counts from the link's own folder: "/a/b" pointing to "c" becomes "/a/c".
    path = target.starts_with("/") ? target : Split(path).dir + "/" + target;
  }
  return -1;
}

Outcome<std::string> LinkTarget(const std::string& start) {
  std::string path = start;
  for (int hops = 0; hops < 40; ++hops) {
    int own = -1;
    // Stops here because such a link may read as "pipe:[n]", which is no path to follow.
    if (NamesOwnDescriptor(path, &own)) return path;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return Sys("readlink", path, errno);
    if (static_cast<size_t>(n) >= buf.size()) return Sys("readlink", path, ENAMETOOLONG);
    std::string target(buf.data(), static_cast<size_t>(n));
    path = target.starts_with("/") ? target : Split(path).dir + "/" + target;
  }
  // Forty links without an end are taken for a loop, such as two links naming each other.
  return Sys("open", path, ELOOP);
}

std::string NewFilePrefix(std::string_view base, size_t suffix_max, size_t name_max) {
  // "." + base + "." + suffix
  if (2 + base.size() + suffix_max <= name_max) return "." + std::string(base) + ".";
  static const char kHex[] = "0123456789abcdef";
  std::string mark = "~";
  for (int shift = 28; shift >= 0; shift -= 4) mark += kHex[(Digest(base) >> shift) & 0xf];
  const size_t room =
      name_max > 2 + suffix_max + mark.size() ? name_max - 2 - suffix_max - mark.size() : 1;
  return "." + std::string(base.substr(0, room)) + mark + ".";
}

Done MakeDirs(const std::string& dir, mode_t mode) {
  if (dir.empty()) return {};
  // "/a/b" makes "/a" and then "/a/b"; starting at 1 skips the empty part before a leading slash.
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return Sys("mkdir", part, errno);
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return Sys("mkdir", dir, errno);
  // mkdir reports EEXIST for a plain file too, so the end result is checked here.
  if (!S_ISDIR(st.st_mode)) return Sys("mkdir", dir, ENOTDIR);
  return {};
}

size_t NameMax(const std::string& dir) {
  long max = pathconf(dir.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 both on failure and for no limit; either way 255 is used.
  return max > 0 ? static_cast<size_t>(max) : 255;
}

}  // namespace vurn::file
