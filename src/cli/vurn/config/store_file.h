// Where the store lives and how its file is read and written. Any thread may
// call these; two writers of the same path race, and the last rename wins.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace vurn {

// The user's home directory: $HOME when set and not empty, else the home of
// the password database entry of the real user. Fails when neither exists.
Result<std::string> UserHomeDir();

// The store's path in `dir`: "<app_name>.json", or, when the app host is
// neither empty nor the built-in default, "<app_name>-<host>.json" with every
// "https://" and "http://" removed from the host and any "/" left written as
// "%2F" (a host with a path must not leave the directory).
std::string getConfigFilename(const std::string& dir, const std::string& app_name);
// The same for an app host given explicitly instead of the process setting.
std::string ConfigFilenameFor(const std::string& dir, const std::string& app_name,
                              const std::string& app_host);

// `path` as messages and logs show it: a password of the app host in the
// store's file name (user:password@host) shown as "xxxxx".
std::string ShownPath(const std::string& path);

// Creates `dir` and its missing parents with mode 0700 (less the umask).
Err MakeDirs(const std::string& dir);

// The whole content of `path`, which must be a regular file of at most
// 16 MiB (a FIFO, a device or a folder is refused at once: "open <path>: not
// a regular file"). `*missing` is set when nothing exists at `path` (the
// error is then also returned); other failures leave it false.
Result<std::string> ReadWholeFile(const std::string& path, bool* missing);

// Where the chain of symbolic links at `path` ends (that file may not exist
// yet); `path` itself when it is no link. Fails on a loop or a failed read.
Result<std::string> SymlinkTarget(const std::string& path);

// Writes `data` as the whole content of `path` by file::SaveWhole, following
// symbolic links (the links stay) to the file T they end at: a new file
// beside T with the old T's mode and owner, renamed onto T, after the new
// files of killed saves are swept. When no new file can be made there (a
// folder the user may not write) or T cannot be renamed over (EBUSY), T is
// written in place in the padded form, valid JSON between any two of its
// system calls. A full disk fails the save and leaves T whole. A T that
// exists but is not a regular file is left alone and the save fails. Errors
// name T, never the new file, the password of an app host shown as "xxxxx".
Err SaveFile(const std::string& path, std::string_view data);

// Like SaveFile for a copy that must never be written through a link: a
// symbolic link at `path` is replaced, and the in-place form refuses one.
// The new file always has mode 0600 and is owned by the caller.
Err SaveFileNoFollow(const std::string& path, std::string_view data);

}  // namespace vurn
