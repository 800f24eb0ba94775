// A file being made beside its target: the one way this program makes one
// (a save's new file, a download, a backup, a program's empty home).
//
// - Its name is ".<target>.<tag>-<16 hex>", the target's name shortened as
//   NewFilePrefix does, so it fits the folder's limit on names.
// - It is locked from before its name can be seen, on a read-only
//   descriptor of its own: made unnamed (O_TMPFILE), locked, then linked;
//   or, where that is refused, made under ".<target>.<tag>~<16 hex>", a name
//   a sweep takes by age alone, locked, then renamed. Closing the written
//   descriptor (a download about to run) never unlocks it.
// - The ending signals are deferred from before its creation until its
//   guard (guard.h) holds its name, so a signal removes it, and a kill
//   leaves a file that no one holds locked, which a sweep (Sweep) takes once
//   it is older than the age its kind states.
// - Commit syncs it, gives it its owner and mode, closes the written
//   descriptor (a failing close is the save's failure) and renames it over
//   its target, never over what is no regular file; otherwise it is removed
//   when the handle goes, on every way out.
//
// Threads: one handle is used by one thread at a time; handles of one
// folder on several threads are independent.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "file/file.h"
#include "file/guard.h"

namespace vurn::file {

// How old a leftover must be before a sweep takes it: a live writer moves
// its mtime, and a lock answers only on this kernel, not to other hosts
// sharing the folder. A whole save takes a moment; a stream (a download, a
// backup held through a download) is left an hour since its last write.
inline constexpr time_t kWholeSaveAge = 10;
inline constexpr time_t kStreamAge = 3600;

struct NewFileOptions {
  // What the file is for, a short word of lower-case letters in its name.
  std::string_view tag = "new";
  // Its mode from the start, whatever the umask; the result is checked.
  mode_t mode = 0600;
  // The umask applies to `mode`, as to a plain creation.
  bool masked = false;
  // A folder (a program's home), not a file; it has no written descriptor.
  bool folder = false;
  const Ops* ops = nullptr;
};

class NewFile {
 public:
  // Makes the new file beside `target` (a path; links are not followed).
  static Outcome<std::unique_ptr<NewFile>> Make(const std::string& target,
                                                const NewFileOptions& options = {});
  // Beside `target_name` in the folder `dir` (held open by the caller, its
  // path `dir_path` for the guard and the texts).
  static Outcome<std::unique_ptr<NewFile>> MakeAt(int dir, const std::string& dir_path,
                                                  const std::string& target_name,
                                                  const NewFileOptions& options = {});
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // The written descriptor; -1 once closed (and for a folder).
  int fd() const { return fd_; }
  // The read-only, locked one: it lasts as long as the handle.
  int held_fd() const { return held_; }
  const std::string& name() const { return name_; }
  // The folder's path and the name.
  std::string path() const;

  // Syncs and closes the written descriptor; the lock stays.
  Done Close();
  // Puts the file in the place of `target_name` in its folder, as Commit
  // does (file.h): synced, owner and mode given, the written descriptor
  // closed, renamed, the folder synced. With `renamed` set on a failure the
  // rename was made; on any other failure the target is untouched and the
  // file is still ours.
  Done Commit(const std::string& target_name, const CommitOptions& options = {});
  // Renames the file to `name` in its folder, which the sweep never takes
  // (a kept backup): from then on the handle no longer removes it, neither
  // at its end nor at a signal, and a kill leaves it there. A name taken by
  // anything but a regular file of ours fails with EEXIST.
  Done Keep(const std::string& name);
  // Whether Keep could take `name` now: the same failure it would give.
  Done CanKeep(const std::string& name) const;
  // Back from Keep to a name of the scheme, the handle's again.
  Done Unkeep();
  // Removes the file now; a failure leaves it to the next sweep.
  Done Remove();
  // The handle no longer removes the file.
  void Leave();

 private:
  NewFile(int dir, std::string dir_path, std::string target, std::string name, int fd, int held,
          const Ops* ops);
  Done RenameTo(const std::string& name);

  int dir_;  // owned: a descriptor of the folder
  std::string dir_path_;
  std::string target_;
  std::string name_;
  int fd_;
  int held_;
  const Ops* ops_;
  bool kept_ = false;
  bool done_ = false;
  std::optional<Guard> guard_;
};

// Removes the leftovers beside `target_name` in the folder `dir`: names of
// the scheme, of this user, regular files or folders, that no handle holds
// locked and whose mtime is at least `age` seconds old (a "~" name: by age
// alone). A folder goes with what it holds, its links not followed.
void Sweep(int dir, std::string_view target_name, time_t age);
void Sweep(const std::string& target, time_t age);

// Whether `name` in `dir` is a file of the scheme beside `target_name`
// that no handle holds: gone, or not locked.
bool Abandoned(int dir, std::string_view target_name, const std::string& name);

}  // namespace vurn::file
