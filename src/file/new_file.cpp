/*
 * Makes a randomly named file or folder beside a target, keeps an exclusive flock on it, and later
 * renames it into place, keeps it under another name or removes it. The lock sits on `held_`, not
 * on the written `fd_`, and tells a file in use from a leftover: Sweep and Abandoned try it
 * without waiting. MakeAt, Commit, Keep, Unkeep and Remove defer the ending signals while the name
 * on disk and the guard change together. Destruction removes whatever was not committed, kept,
 * left or already removed.
 */
#include "file/new_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "proc/ending.h"

namespace vurn::file {
namespace {

constexpr size_t kTagMax = 8;
constexpr size_t kHexDigits = 16;
// "<tag>-<16 hex>"
constexpr size_t kSuffixMax = kTagMax + 1 + kHexDigits;

tl::unexpected<Failure> SysFail(const char* step, const std::string& path, int code) {
  return tl::unexpected(Failure{step, path, code, std::strerror(code)});
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// Eight random bytes become 16 digits, high half first: 0x3f gives "3f". SchemeMark accepts
// exactly this length and these lowercase digits, so the two must change together.
std::string Hex() {
  unsigned char bytes[kHexDigits / 2] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Only the name's uniqueness rests on it: an exclusive creation checks.
    static unsigned counter = 0;
    unsigned long mix = static_cast<unsigned long>(getpid()) << 32 ^ ++counter ^ time(nullptr);
    std::memcpy(bytes, &mix, sizeof bytes < sizeof mix ? sizeof bytes : sizeof mix);
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xf];
  }
  return out;
}

// Reserves 8 + 1 + 16 = 25 bytes for the suffix. Making and sweeping both come through here, since
// a different reserve could shorten a long name differently and hide leftovers from the sweep.
std::string Prefix(int dir, std::string_view target_name) {
  long max = fpathconf(dir, _PC_NAME_MAX);
  return NewFilePrefix(target_name, kSuffixMax, max > 0 ? static_cast<size_t>(max) : 255);
}

// The mark after the tag: '-' for a name a handle holds locked, '~' for one
// it is about to lock; 0 for no name of the scheme.
char SchemeMark(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return 0;
  name.remove_prefix(prefix.size());
  size_t tag = 0;
  while (tag < name.size() && name[tag] >= 'a' && name[tag] <= 'z') ++tag;
  // The length must match exactly: with the tag "back" 4 + 1 + 16 = 21 bytes have to follow the
  // prefix. A user's file that merely starts alike is thus not taken for one of ours.
  if (tag == 0 || tag > kTagMax || name.size() != tag + 1 + kHexDigits) return 0;
  const char mark = name[tag];
  if (mark != '-' && mark != '~') return 0;
  if (name.substr(tag + 1).find_first_not_of("0123456789abcdef") != name.npos) return 0;
  return mark;
}

// Removes `name` in `dir` and, for a folder, all it holds, following no link.
bool RemoveTree(int dir, const std::string& name, const Ops& ops = Ops{}) {
  // Unlinking comes first, so a symbolic link is removed itself and never entered. EISDIR or EPERM
  // suggests a folder; a name already gone counts as removed.
  if (ops.unlinkat(dir, name.c_str(), 0) == 0) return true;
  if (errno != EISDIR && errno != EPERM) return errno == ENOENT;
  int sub = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (sub < 0) return false;
  DIR* d = fdopendir(sub);
  if (!d) {
    close(sub);
    return false;
  }
  while (dirent* e = readdir(d)) {
    const std::string child = e->d_name;
    // The child's result is ignored: whatever stays behind makes the removal of the folder below
    // fail, and that is what the caller gets to see.
    if (child != "." && child != "..") RemoveTree(dirfd(d), child);
  }
  closedir(d);
  return ops.unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// A descriptor of `name` in `dir`, the file only, and whether it is ours.
int OpenOurs(int dir, const std::string& name, struct stat* st) {
  // O_NONBLOCK keeps a FIFO without a writer from hanging the open. Type and owner are then read
  // from the descriptor, so they belong to the very file that gets locked, even if the name
  // changes meanwhile.
  int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !(S_ISREG(st->st_mode) || S_ISDIR(st->st_mode)) ||
      st->st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// The guard is built from the members, because the parameters have been moved from by then.
NewFile::NewFile(int dir, std::string dir_path, std::string target, std::string name, int fd,
                 int held, const Ops* ops)
    : dir_(dir),
      dir_path_(std::move(dir_path)),
      target_(std::move(target)),
      name_(std::move(name)),
      fd_(fd),
      held_(held),
      ops_(ops),
      guard_(std::in_place, Join(dir_path_, name_)) {}

// Splits the target at its last slash: "a/b" gives "a" and "b", "/b" gives "/" and "b", a bare "b"
// gives "." and "b". The folder's descriptor can be closed here because MakeAt works on a
// duplicate.
Outcome<std::unique_ptr<NewFile>> NewFile::Make(const std::string& target,
                                                const NewFileOptions& options) {
  size_t slash = target.rfind('/');
  const std::string dir_path = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  int dir = open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return SysFail("open", target, errno);
  auto made = MakeAt(dir, dir_path, name, options);
  close(dir);
  return made;
}

Outcome<std::unique_ptr<NewFile>> NewFile::MakeAt(int dir_in, const std::string& dir_path,
                                                  const std::string& target_name,
                                                  const NewFileOptions& options) {
  const std::string shown = Join(dir_path, target_name);
  const std::string prefix = Prefix(dir_in, target_name) + std::string(options.tag);
  const Ops& ops = options.ops ? *options.ops : Ops{};
  Fd dir(fcntl(dir_in, F_DUPFD_CLOEXEC, 0));
  if (!dir.ok()) return SysFail("open", shown, errno);
  // Until the guard holds the name: a signal meanwhile would leave it.
  proc::Deferral defer;
  Fd fd(-1), held(-1);
  std::string name;
  // Locks through `held`, so that `fd` can be closed later, by Close or Commit, while the file
  // still counts as in use. `held` is open for reading only, which is enough for flock and fchmod.
  auto lock = [&]() -> Done {
    if (flock(held.get(), LOCK_EX | LOCK_NB) != 0) return SysFail("lock", shown, errno);
    // The umask may have narrowed the mode.
    if (!options.masked && fchmod(held.get(), options.mode) != 0) {
      return SysFail("chmod", shown, errno);
    }
    return {};
  };
  if (!options.folder) {
    // Unnamed until locked: no sweep can take it between.
    fd.Reset(ops.openat(dir.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, options.mode));
    if (fd.ok()) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
      held.Reset(open(self.c_str(), O_RDONLY | O_CLOEXEC));
      if (held.ok()) {
        if (Done locked = lock(); !locked) return tl::unexpected(locked.error());
        for (int tries = 0; tries < 16 && name.empty(); ++tries) {
          std::string next = prefix + "-" + Hex();
          // AT_SYMLINK_FOLLOW makes linkat go through the /proc link to the unnamed file; without
          // it the link itself would be meant. A taken name is tried again with new digits, and
          // any other error leads to the named way below.
          if (linkat(AT_FDCWD, self.c_str(), dir.get(), next.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            name = std::move(next);
          } else if (errno != EEXIST) {
            break;
          }
        }
      }
      if (name.empty()) {
        // Closing both descriptors frees the unnamed file, which has no name to remove.
        fd.Reset(-1);
        held.Reset(-1);
      }
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      // The three errors excepted above are how a system or file system without O_TMPFILE answers.
      // Any other, such as a folder that may not be written, ends the attempt.
      return SysFail("open", shown, errno);
    }
  }
  if (name.empty()) {
    // Made under a name the sweep takes by age alone, locked, then given its name.
    std::string early;
    for (int tries = 0; tries < 16; ++tries) {
      early = prefix + "~" + Hex();
      // A folder gets no `fd`, only `held`. Both calls fail with EEXIST on a name already there,
      // so nothing existing is ever opened or reused.
      int made =
          options.folder
              ? mkdirat(dir.get(), early.c_str(), options.mode)
              : (fd.Reset(openat(dir.get(), early.c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode)),
                 fd.ok() ? 0 : -1);
      if (made == 0) break;
      if (errno != EEXIST) return SysFail("open", shown, errno);
      early.clear();
    }
    if (early.empty()) return SysFail("open", shown, EEXIST);
    // Removes the early name, which no guard holds yet. The failure passed in was built before
    // this runs, so the unlink cannot change the errno it reports.
    auto drop = [&](tl::unexpected<Failure> f) {
      if (options.folder) {
        unlinkat(dir.get(), early.c_str(), AT_REMOVEDIR);
      } else {
        unlinkat(dir.get(), early.c_str(), 0);
      }
      return f;
    };
    held.Reset(openat(dir.get(), early.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (options.folder ? O_DIRECTORY : 0)));
    if (!held.ok()) return drop(SysFail("open", shown, errno));
    if (Done locked = lock(); !locked) return drop(tl::unexpected(locked.error()));
    for (int tries = 0; tries < 16 && name.empty(); ++tries) {
      std::string next = prefix + "-" + Hex();
      // RENAME_NOREPLACE refuses a name in use with EEXIST instead of replacing that file, and new
      // digits are tried, up to 16 times.
      if (renameat2(dir.get(), early.c_str(), dir.get(), next.c_str(), RENAME_NOREPLACE) == 0) {
        name = std::move(next);
      } else if (errno == EINVAL || errno == ENOSYS) {
        // No such rename here: the random name stands alone.
        if (renameat(dir.get(), early.c_str(), dir.get(), next.c_str()) != 0) {
          return drop(SysFail("rename", shown, errno));
        }
        name = std::move(next);
      } else if (errno != EEXIST) {
        return drop(SysFail("rename", shown, errno));
      }
    }
    if (name.empty()) return drop(SysFail("rename", shown, EEXIST));
  }
  // The descriptors pass to the object, whose constructor sets the guard while `defer` still holds
  // signals back.
  std::unique_ptr<NewFile> file(new NewFile(dir.Release(), dir_path, target_name, name,
                                            fd.Release(), held.Release(), options.ops));
  return file;
}

// The tree goes before `held_` is closed, so the lock covers the removal and no sweep works on it
// at the same time. The guard is dropped after the removal, so a signal during it still finds the
// name held.
NewFile::~NewFile() {
  if (!done_ && !kept_) RemoveTree(dir_, name_, ops_ ? *ops_ : Ops{});
  guard_.reset();
  if (fd_ >= 0) ::close(fd_);
  if (held_ >= 0) ::close(held_);
  if (dir_ >= 0) ::close(dir_);
}

std::string NewFile::path() const { return Join(dir_path_, name_); }

Done NewFile::Close() {
  if (fd_ < 0) return {};
  const Ops& ops = ops_ ? *ops_ : Ops{};
  if (ops.fsync(fd_) != 0) return SysFail("sync", path(), errno);
  const int fd = fd_;
  // Forgotten before the close, because Linux frees the number even when close fails; a second
  // close could hit another thread's new descriptor. After a failed sync, by contrast, `fd_` stays
  // open.
  fd_ = -1;
  if (ops.close(fd) != 0) return SysFail("close", path(), errno);
  return {};
}

Done NewFile::Commit(const std::string& target_name, const CommitOptions& options) {
  // Renamed or not, never halfway: the guard lets go only once it is.
  proc::Deferral defer;
  CommitOptions o = options;
  o.dir = dir_;
  if (!o.ops) o.ops = ops_;
  const Ops& ops = o.ops ? *o.ops : Ops{};
  const std::string shown = Join(dir_path_, target_name);
  auto named = [&](Done done) {
    if (!done) done.error().path = shown;
    return done;
  };
  // After Close, and for a folder, `fd_` is -1 and `held_` stands in for it. Failures come back
  // with the target's path, not the random name the caller never chose.
  if (Done ready = PrepareCommit(fd_ >= 0 ? fd_ : held_, name_, target_name, o); !ready) {
    return named(ready);
  }
  if (fd_ >= 0) {
    const int fd = fd_;
    fd_ = -1;
    // A close may be where a network file system reports the write.
    if (ops.close(fd) != 0) return SysFail("close", shown, errno);
  }
  Done moved = MoveIn(dir_, name_, target_name, o.over_link, o.ops);
  // A failed folder sync still leaves the file at the target, so it counts as done; otherwise the
  // destructor would go on to remove the old name. Any earlier failure leaves the new file to the
  // destructor.
  if (moved || moved.error().renamed) {
    done_ = true;
    guard_.reset();
  }
  return named(moved);
}

// `name_` follows the file even if only the folder's sync failed, so later steps find it. The
// guard is not moved here: Keep and Unkeep see to that under their own Deferral.
Done NewFile::RenameTo(const std::string& name) {
  Done moved = MoveIn(dir_, name_, name, /*over_link=*/false, ops_);
  if (!moved && !moved.error().renamed) return moved;
  name_ = name;
  return moved;
}

Done NewFile::CanKeep(const std::string& name) const {
  struct stat old;
  // A stale copy of ours may go; anything else there is not ours to touch.
  if (fstatat(dir_, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
      !(S_ISREG(old.st_mode) && old.st_uid == geteuid())) {
    return SysFail("rename", Join(dir_path_, name), EEXIST);
  }
  return {};
}

Done NewFile::Keep(const std::string& name) {
  if (Done free = CanKeep(name); !free) return free;
  proc::Deferral defer;
  Done moved = RenameTo(name);
  // Compares names rather than testing `moved`, so a rename whose folder sync failed is also kept,
  // while the failure is still returned. From here neither a signal nor the destructor removes the
  // file.
  if (name_ == name) {
    kept_ = true;
    guard_.reset();
  }
  return moved;
}

Done NewFile::Unkeep() {
  if (!kept_) return {};
  // The name goes back into the scheme, as "back-" and 16 digits, so a sweep can find the file
  // again if the process is killed. Guard and destructor are responsible for it once more.
  const std::string prefix = Prefix(dir_, target_) + "back";
  proc::Deferral defer;
  std::string next = prefix + "-" + Hex();
  Done moved = RenameTo(next);
  if (name_ == next) {
    kept_ = false;
    guard_.emplace(path());
  }
  return moved;
}

Done NewFile::Remove() {
  if (done_) return {};
  proc::Deferral defer;
  if (!RemoveTree(dir_, name_, ops_ ? *ops_ : Ops{})) return SysFail("remove", path(), errno);
  done_ = true;
  guard_.reset();
  return {};
}

// Gives up the file without removing it. Its name stays, but the lock ends with this object, so a
// later Sweep may take it once it is old enough.
void NewFile::Leave() {
  done_ = true;
  guard_.reset();
}

// The prefix carries no tag, so leftovers of every tag for this target are found. The folder is
// opened afresh because closedir closes the descriptor it was given, and the caller keeps `dir`.
void Sweep(int dir, std::string_view target_name, time_t age) {
  const std::string prefix = Prefix(dir, target_name);
  int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return;
  }
  // Read as precisely as the file's times: time() may lag them by a tick.
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  auto old_enough = [&](const struct timespec& t) {
    // Nanoseconds may borrow from the seconds: from 90.7 to 100.2 is 10 s less 0.5 s, or 9.5 s,
    // which is too young for an age of 10.
    const int64_t ns = (int64_t{now.tv_sec} - t.tv_sec) * 1'000'000'000 + (now.tv_nsec - t.tv_nsec);
    return ns >= int64_t{age} * 1'000'000'000;
  };
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    const char mark = SchemeMark(name, prefix);
    if (!mark) continue;
    struct stat st;
    Fd held(OpenOurs(dirfd(d), name, &st));
    if (!held.ok() || !old_enough(st.st_mtim)) continue;
    // A '~' name is locked only once it has its '-' name.
    if (mark == '-' && flock(held.get(), LOCK_EX | LOCK_NB) != 0) continue;
    RemoveTree(dirfd(d), name);
  }
  closedir(d);
}

void Sweep(const std::string& target, time_t age) {
  size_t slash = target.rfind('/');
  const std::string dir_path = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : target.substr(0, slash);
  Fd dir(open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.ok()) Sweep(dir.get(), target.substr(slash == std::string::npos ? 0 : slash + 1), age);
}

// A name that is gone counts as abandoned, one outside the scheme or still marked '~' does not.
// The lock is only a probe and ends on return, so the answer reserves nothing for the caller.
bool Abandoned(int dir, std::string_view target_name, const std::string& name) {
  if (SchemeMark(name, Prefix(dir, target_name)) != '-') return false;
  Fd fd(openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.ok()) return errno == ENOENT;
  return flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

}  // namespace vurn::file
