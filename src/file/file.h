// Reading and saving whole files: the one way this program does either.
//
// What it promises:
// - Reads (ReadWhole): the file is opened without blocking and checked with
//   fstat before the first byte is read, so a FIFO without a writer, a
//   device without an end or a folder is refused at once, with one text
//   ("not a regular file"). A pipe or FIFO is read to its end
//   only where the caller allows one. Never more than the caller's bound is
//   kept: a longer file fails. "Nothing there" is told apart (missing()).
// - Saves (SaveWhole): a new file beside the target is written, synced and
//   renamed over it, so a failure, a full disk or a kill leaves the old file
//   whole and readable, and no new file stays behind after a failure. The
//   ending signals (proc/ending.h) are deferred from the new file's creation
//   to its rename or removal, so an interruption leaves no stray file. A
//   target that exists and is not a regular file is never renamed over nor
//   followed into; a folder is refused.
// - Renames (Rename) move a file of ours to a name in its folder, never
//   over what is no regular file there, and sync the folder after. A file
//   written as a stream (a download) takes its target's place the way a
//   save's new file does (Commit): synced, its mode and owner given, renamed.
// - The new file's name is made from the target's and always fits the
//   folder's limit on names, however long the target's name is.
// - Errors give the step and the system's reason; the caller names the file
//   in its own text (Failure::Named).
//
// Threads: everything here may be called from several threads; two saves of
// one target race, and the last rename wins.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vurn::file {

// A descriptor, closed when it goes unless Close took it first. One owner.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // The descriptor, no longer closed here.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // The close's own errno, 0 when it succeeded.
  int Close() {
    int err = ::close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    return err;
  }

 private:
  int fd_;
};

// Why a read or a save failed.
struct Failure {
  std::string step;    // "open", "read", "write", "sync", "truncate", "rename", ...
  std::string path;    // the file worked on: the end of the links when they were followed
  int code = 0;        // the errno, or 0 for a reason of ours
  std::string reason;  // the system's text, or ours ("not a regular file")
  // Refused for what it is (a folder: `code` EISDIR; a FIFO, a device).
  bool not_regular = false;
  // A rename was made: only making it last (the folder's sync) failed.
  bool renamed = false;

  // Nothing exists at the path read.
  bool missing() const { return step == "open" && code == ENOENT; }
  // "<step> <shown>: <reason>"; `shown` is the caller's name of `path`.
  std::string Text(std::string_view shown) const;
  Err Named(std::string_view shown) const { return MakeError(Text(shown)); }
  // Named with `path` itself.
  Err AsError() const { return Named(path); }
};

template <class T>
using Outcome = tl::expected<T, Failure>;
using Done = tl::expected<void, Failure>;

// The system calls a save makes that can fail halfway; tests replace them to
// fail or stop at one of them. Real calls by default.
struct Ops {
  ssize_t (*write)(int fd, const void* data, size_t size) = ::write;
  int (*fsync)(int fd) = ::fsync;
  ssize_t (*pwrite)(int fd, const void* data, size_t size, off_t at) = ::pwrite;
  int (*ftruncate)(int fd, off_t size) = ::ftruncate;
  int (*renameat)(int from_dir, const char* from, int to_dir, const char* to) = ::renameat;
  int (*close)(int fd) = ::close;
  int (*unlinkat)(int dir, const char* name, int flags) = ::unlinkat;
  int (*openat)(int dir, const char* name, int flags, mode_t mode) = [](int dir, const char* name,
                                                                        int flags, mode_t mode) {
    return ::openat(dir, name, flags, mode);
  };
};

struct ReadOptions {
  size_t max_bytes = 0;  // a longer file fails: "larger than <max_bytes> bytes"
  // A pipe or FIFO is read (blocking) to its end instead of refused.
  bool allow_pipe = false;
  // A link at the path is not followed: it fails with ELOOP.
  bool no_links = false;
  // Only a file owned by this user that no one else may write ("not our
  // own" otherwise): for files in shared folders such as /tmp.
  bool own_only = false;
};

// The whole content of `path`.
Outcome<std::string> ReadWhole(const std::string& path, const ReadOptions& options);

enum class Links {
  kFollow,   // links are followed to the file they end at (which may not exist
             // yet); the links stay
  kReplace,  // a link at the path is replaced by the file
};
enum class Owner {
  kKeep,     // the old file's mode and owner (a foreign owner only kept by
             // root); 0600 for a new file
  kPrivate,  // always mode 0600, owned by this user
};
enum class InPlace {
  kNever,
  // When no new file can be made beside the target for another reason than
  // a full disk (a folder the user may not write), or the rename is refused
  // (EBUSY: a file mounted over the target), the regular file is written in
  // place, valid between any two of its calls for a text that allows trailing
  // blanks (JSON): grown with blanks to the new length, the new text padded
  // with blanks to the old length written over it, synced, then cut to the
  // new length. A full disk or a size limit fails the growth, and the file is
  // cut back whole. Once grown, only SIGKILL can cut the overwrite short (the
  // ending signals are deferred, and a caught signal does not interrupt a
  // write to a regular file): a text of more than a page killed between two
  // of its pages is left mixed, which its reader finds invalid.
  kPaddedWhenStuck,
  // A target that exists, through its links, and is a FIFO or a device
  // (/dev/stdout, whose link ends at "pipe:[n]") is opened, truncated and
  // written in place; regular files get the new file.
  kForNonRegular,
};

struct SaveOptions {
  Links links = Links::kFollow;
  Owner owner = Owner::kKeep;
  InPlace in_place = InPlace::kNever;
  // New files of killed saves of the same target (ours, unlocked, at least
  // 10 s old) are removed first.
  bool sweep = false;
  // Only a target of our own that no one else can write is replaced (the
  // shared /tmp); a link there is never followed and is replaced only when
  // it is ours.
  bool own_only = false;
  const Ops* ops = nullptr;  // nullptr: the real calls
};

// Makes `data` the whole content of `path` (see above). Fails with the step
// that failed; the old file is then left as it was.
Done SaveWhole(const std::string& path, std::string_view data, const SaveOptions& options = {});

// Renames `from`, a file of ours, to `to` in the same folder, over the
// regular file there if there is one, and syncs the folder so that the
// rename outlives a crash. A `to` that is no regular file (a folder: code
// EISDIR; a FIFO, a device, a symbolic link, which is neither followed nor
// replaced) is refused as step "rename" with path `to` ("not a regular
// file"), and both names are left as they were; so they are when the rename
// itself fails (step "rename", path `from`). A failure with `renamed` set
// ("open" or "sync" of the folder, path the folder) means the rename was
// made but may not last. Only `ops`' renameat and fsync are used.
Done Rename(const std::string& from, const std::string& to, const Ops* ops = nullptr);

// How a written new file takes its target's place (Commit).
struct CommitOptions {
  // kKeep: the mode and owner of the regular file at the target (another
  // owner only kept by root), or the mode the new file was made with when
  // there is none; kPrivate: mode 0600, owned by this user.
  Owner owner = Owner::kKeep;
  // A symbolic link at the target is replaced (refused otherwise).
  bool over_link = false;
  // The folder holding both names, when they are names in it, not paths:
  // a caller that reached it without following links stays there.
  int dir = AT_FDCWD;
  const Ops* ops = nullptr;
};

// Puts the new file `from`, written through `fd`, in the place of `to`:
// synced, given its owner and then its mode (a change of owner clears set-id
// bits), renamed over `to` as Rename does, and the folder synced. Fails with
// the step, path `to`; with `renamed` set, the rename was made and only the
// folder's sync failed. On any other failure `from` is left for the caller
// to remove and `to` is untouched.
Done Commit(int fd, const std::string& from, const std::string& to,
            const CommitOptions& options = {});

// Commit's steps before the rename, for NewFile: `fd` synced, given the
// owner and mode Commit would give it (`dir` and `to` name the target).
Done PrepareCommit(int fd, const std::string& from, const std::string& to,
                   const CommitOptions& options);
// Commit's rename (see Rename), in the folder `dir`.
Done MoveIn(int dir, const std::string& from, const std::string& to, bool over_link,
            const Ops* ops);

// Writes all of `data` to `fd`, again after short writes and EINTR; fails
// as step "write".
Done WriteAll(int fd, std::string_view data, const Ops* ops = nullptr);

// Where the chain of symbolic links at `path` ends (that file may not exist
// yet); `path` itself when it is no link. Fails on a loop or a failed read.
// A name of one of the program's own descriptors (OwnDescriptor) ends the
// walk: past it lies the name of whatever the descriptor holds.
Outcome<std::string> LinkTarget(const std::string& path);

// Notes the descriptors open now, at the program's start (0, 1, 2 and any
// inherited), the only ones OwnDescriptor gives. Unnoted: 0, 1 and 2.
void NoteStartDescriptors();

// The descriptor `path` names, when its links, walked without opening
// anything, reach a name of one of the program's own descriptors
// (/proc/self/fd/N, /proc/thread-self/fd/N, /proc/<our pid>/fd/N, /dev/fd/N;
// /dev/stdout leads to one): N, to be written through where it stands, with
// no reopen, truncation, rename or sync, so a shell's redirection keeps
// what was written before and after. -1 for any other path. A descriptor
// that was not open at the start, or is closed now, fails with EBADF, so a
// copy never writes into a socket, lock or file of the program's own.
Outcome<int> OwnDescriptor(const std::string& path);

// The start of a new file's name beside a file named `base` in a folder whose
// names hold at most `name_max` bytes, for a suffix of at most `suffix_max`
// bytes: ".<base>.", with `base` shortened (and marked with a digest of the
// whole, so two long names do not meet) when it would not fit. The same
// arguments give the same start, so leftovers can be found again.
std::string NewFilePrefix(std::string_view base, size_t suffix_max, size_t name_max = 255);

// Makes `dir` and its missing parents with `mode` (0700 for the private
// folders of a store); fails as step "mkdir" with the part that failed, or
// ENOTDIR when `dir` is there and no folder.
Done MakeDirs(const std::string& dir, mode_t mode = 0700);

// The limit on names in the folder `dir` (255 when it cannot be asked).
size_t NameMax(const std::string& dir);

}  // namespace vurn::file
