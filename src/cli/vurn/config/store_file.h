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

// Creates `dir` and its missing parents with mode 0700 (less the umask).
Err MakeDirs(const std::string& dir);

// The whole content of `path`. `*missing` is set when the file does not exist
// (the error is then also returned); other failures leave it false.
Result<std::string> ReadWholeFile(const std::string& path, bool* missing);

// Writes `data` as the whole content of `path`:
// - when `path` is a symbolic link, in place through it (below);
// - else into a new file in the same directory (mode 0600, synced), renamed
//   over `path`: a failure leaves the old file whole;
// - when no new file can be made there (a read-only directory), in place.
// In place means: open for writing, created with mode 0600 when absent,
// truncated, written. A failure after the truncation leaves the file partial.
Err SaveFile(const std::string& path, std::string_view data);

// Like SaveFile for a copy that must never be written through a link: a
// symbolic link at `path` is replaced, and the in-place fallback refuses one.
Err SaveFileNoFollow(const std::string& path, std::string_view data);

}  // namespace vurn
