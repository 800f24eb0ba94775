// File copies between the local file system and containers' file trees
// (`containers scp`): locations, their listing, and the copy steps. Container
// files go through the platform client's WebDAV operations, one request at a
// time. Safe from one thread at a time per call; nothing here keeps state.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/vurn/frame/vurn.h"
#include "http/body.h"
#include "vurnsdk/velk_client.h"

namespace vurn::filecopy {

// What stat learns of one location, also the name of a copy target.
struct statInfo {
  bool Exists = false;
  bool IsDir = false;
  std::string ContainerIP;         // empty: a local path
  std::string FilePath;            // the path every further step uses
  std::vector<statInfo> Children;  // a directory's every entry beneath it, in walk order
  bool Listed = false;             // the path came from a listing or walk, not from the user
  // For a listed local target: the directory it lies under, below which no
  // element of the path may be a symbolic link.
  std::string Root;
};

// Lexical paths with forward slashes: "." elements and trailing slashes go,
// ".." cancels its parent (and stops at the root of a rooted path); the
// empty path is ".".
std::string CleanPath(std::string_view path);
std::string JoinPath(std::string_view a, std::string_view b);
// `target` relative to `base`, both cleaned first; fails when one is rooted
// and the other not, or when `base` would need to climb out of ".." elements.
Result<std::string> RelPath(std::string_view base, std::string_view target);
// An absolute path, "..", or one beginning with a ".." element.
bool LeavesBase(std::string_view rel);

// The container path an href of a listing names: the scheme and authority
// of an absolute URI dropped, the query and fragment cut, then
// percent-decoded ("+" stays). A bad escape or a decoded NUL fails.
Result<std::string> HrefPath(std::string_view href);

// A location: CONTAINER:path when `entry` has a ":" with text on both sides
// (split at the last such ":"), else a local path. A missing location is no
// error: Exists is false. Errors: parseContainer's unchanged, "fail to get
// container info", "fail to get service info", the listing's errors but
// ErrNoSuchEntry unchanged, "fail to stat" for an unreadable listing, an
// href that does not decode, and for a local directory the first entry the
// walk cannot read ("open <path>: <system text>").
Result<statInfo> Stat(Vurn& v, const std::shared_ptr<vurnsdk::VelkClient>& client,
                      const std::string& entry);

// Creates the target directory unless a directory is there already.
// "fail to make directory '<path>'" around a failed creation; a listed local
// name with a Root is made from that Root without following any link, and a
// link on the way or at the name is refused ("refusing to write through
// symbolic link <path>").
Err Mkdir(Vurn& v, const std::shared_ptr<vurnsdk::VelkClient>& client, const statInfo& target);

// Opens the source for reading; the caller closes it. "fail to download file
// '<path>'" or "fail to open source file" around a failure.
Result<std::shared_ptr<http::Body>> GetCopySource(
    const std::shared_ptr<vurnsdk::VelkClient>& client, const statInfo& source);

// Writes the reader's bytes to the target: an upload for a container
// target; for a local one a new file in the target's directory, renamed
// over the target only once the reader ended well (an existing target keeps
// its mode, a new one gets 0666 before the umask). A listed target that is a
// symbolic link is refused, and so is a link anywhere below its Root
// ("refusing to write through symbolic link <path>"). New files that killed
// copies left in the target's directory (".<name>.vurn-<pid>-<n>" of a
// process that is gone) are removed first, and the file being made is
// removed when SIGINT, SIGTERM or SIGHUP ends the process. Every failure is wrapped as "fail to
// copy file"; a failed local copy leaves the old target and no new file.
Err CopyFile(const std::shared_ptr<vurnsdk::VelkClient>& client, http::Body& reader,
             const statInfo& target);

// Fails with "'<a>' and '<b>' are the same file" when source and target are
// one file: the same device and inode, or the same container and cleaned
// path.
Err RefuseSameFile(const statInfo& source, const statInfo& target);

// Whether a local source is a link to a directory or a dangling link, which
// recursive copies skip.
bool IsSkippedLink(const statInfo& source);

}  // namespace vurn::filecopy
