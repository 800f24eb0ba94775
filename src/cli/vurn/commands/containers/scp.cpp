/*
 * Copies files and directory trees between locations that may each be local or in a container. The
 * action stats the destination and then every source before it copies anything, so a missing
 * source or a directory given without the recursive flag stops the run with nothing written. Plain
 * files then go through CopyOne, and directories through CopyTree, which recreates the listed
 * entries one by one. The first error ends the run, and what was copied until then stays.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/containers/containers.h"
#include "cli/vurn/commands/containers/filecopy.h"
#include "cli/vurn/frame/invoker.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdContainersScp(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "scp",
      .usage = "copy file between VELK pods and local system",
      .description = "SOURCE and DEST can be local file like '/home/user/hello.txt' or remote file "
                     "with format CONTAINER:<path>",
      .args_usage = "SOURCE DEST",
      .flags = {cli::BoolFlag("r, recursively", "Recursively copy entire directories")},
      .action = WrapAction(v, ContainersScp),
  });
}

namespace {

using filecopy::statInfo;

// Cleaning first drops trailing slashes, so "/a/b/" gives "b". The root has no last element and
// comes back as "/".
std::string LastElement(const std::string& path) {
  std::string clean = filecopy::CleanPath(path);
  size_t slash = clean.rfind('/');
  return slash == std::string::npos || clean == "/" ? clean : clean.substr(slash + 1);
}

// A target on the destination's side; a listed local one stays under `root`.
statInfo On(const statInfo& dest, std::string path, bool listed, std::string root = "") {
  statInfo out{.ContainerIP = dest.ContainerIP, .FilePath = std::move(path), .Listed = listed};
  // Only listed local targets get a root, because the link checks of Mkdir and CopyFile below a
  // root depend on it. A path the user typed may itself lead through links.
  if (listed && dest.ContainerIP.empty()) out.Root = std::move(root);
  return out;
}

Err CopyOne(const std::shared_ptr<vurnsdk::VelkClient>& client, const statInfo& source,
            const statInfo& target) {
  // This must come before CopyFile, since copying a file onto itself would make one file both
  // input and output.
  if (Err e = filecopy::RefuseSameFile(source, target)) return e;
  auto reader = filecopy::GetCopySource(client, source);
  if (!reader) return reader.error();
  // The result is held rather than returned at once so that the reader is closed after a failed
  // copy too.
  Err e = filecopy::CopyFile(client, **reader, target);
  (*reader)->Close();
  return e;
}

// Copies a directory; links it skips are told on standard error and counted.
Err CopyTree(Vurn& v, const std::shared_ptr<vurnsdk::VelkClient>& client, const statInfo& source,
             const statInfo& dest, int* skipped) {
  std::string target_dir;
  // A missing destination becomes the copy itself, while an existing directory receives the source
  // as a subdirectory. Copying "src/app" to "out" fills "out" in the first case and "out/app" in
  // the second.
  if (!dest.Exists) {
    if (Err e = filecopy::Mkdir(v, client, dest)) return e;
    target_dir = dest.FilePath;
  } else if (!dest.IsDir) {
    return errors::New("cannot copy directory '" + source.FilePath + "' to file '" + dest.FilePath +
                       "'");
  } else {
    target_dir = filecopy::JoinPath(dest.FilePath, LastElement(source.FilePath));
    if (Err e = filecopy::Mkdir(v, client, On(dest, target_dir, false))) return e;
  }
  const std::string clean_target = filecopy::CleanPath(target_dir);
  // Children cover the whole tree, so no recursion is needed. The order matters: a directory has
  // to be made before the files in it are copied.
  for (const statInfo& child : source.Children) {
    auto rel = filecopy::RelPath(source.FilePath, child.FilePath);
    if (!rel)
      return errors::Wrap(rel.error(), child.IsDir ? "fail to copy file" : "fail to copy files");
    std::string joined = filecopy::JoinPath(target_dir, *rel);
    auto under = filecopy::RelPath(clean_target, joined);
    // Both ends are checked because child paths can come from a container's listing. For source
    // "/data" and target "out", child "/data/x/y" gives "x/y" and lands in "out/x/y", while
    // "/etc/y" gives "../etc/y" and is refused before anything is written for it.
    if (filecopy::LeavesBase(*rel) || !under || filecopy::LeavesBase(*under)) {
      return errors::New("'" + child.FilePath + "' is outside the directory '" + source.FilePath +
                         "'");
    }
    if (child.IsDir) {
      v.Logger->Debug("copy directory", {{"path", child.FilePath}});
      if (Err e = filecopy::Mkdir(v, client, On(dest, joined, true, clean_target))) return e;
      continue;
    }
    if (filecopy::IsSkippedLink(child)) {
      *v.Err << "skipping symbolic link " << child.FilePath << "\n";
      ++*skipped;
      continue;
    }
    if (Err e = CopyOne(client, child, On(dest, joined, true, clean_target))) return e;
    v.Logger->Debug("copy file", {{"path", child.FilePath}});
  }
  return nullptr;
}

}  // namespace

Err ContainersScp(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ContainersScpArgs args) {
  const std::vector<std::string> entries = args.Entries.value_or(std::vector<std::string>{});
  // The last entry is the destination, so two entries are the least that leave a source.
  if (entries.size() < 2) return errors::Wrap(errors::ErrTooFewArguments, "fail to copy files");
  auto dest = filecopy::Stat(v, client, entries.back());
  if (!dest) return errors::Wrap(dest.error(), "fail to stat file");
  std::vector<statInfo> sources;
  for (size_t i = 0; i + 1 < entries.size(); ++i) {
    auto source = filecopy::Stat(v, client, entries[i]);
    if (!source) return source.error();
    if (source->IsDir && !args.Recursively) {
      return errors::New("'" + source->FilePath +
                         "' is a directory. Please use -r to copy recursively.");
    }
    if (!source->Exists) return errors::New("'" + source->FilePath + "' is not found");
    sources.push_back(std::move(*source));
  }
  // Several sources need an existing directory, or each copy would land on the same path.
  if (sources.size() > 1 && !(dest->Exists && dest->IsDir)) {
    return errors::New("copy mutiple target to file '" + dest->FilePath + "'");
  }
  int skipped = 0;
  for (const statInfo& source : sources) {
    if (source.IsDir) {
      if (Err e = CopyTree(v, client, source, *dest, &skipped)) return e;
      continue;
    }
    // A file going into a directory keeps its own last element as name; otherwise the destination
    // path is the new file's full name.
    std::string path = dest->IsDir
                           ? filecopy::JoinPath(dest->FilePath, LastElement(source.FilePath))
                           : dest->FilePath;
    if (Err e = CopyOne(client, source, On(*dest, path, false))) return e;
  }
  // A copy that left links out is not the whole tree.
  if (skipped > 0) {
    // Reached only after all copies succeeded, so the command reports failure although every entry
    // but the skipped links was copied.
    return errors::New("skipped " + std::to_string(skipped) + " symbolic link" +
                       (skipped == 1 ? "" : "s"));
  }
  return nullptr;
}

}  // namespace vurn
