/*
 * Finds where the store lives and reads and writes it through the file library, adding the store's
 * own policy: a size limit, how links and ownership are treated, and masked paths in errors.
 * Callers build a path from the home directory and file name functions, then hand it to the read
 * and save functions. Failures of the file library become an Err through Shown, which masks the
 * path first. Nothing is cached here; getConfigFilename reads the process setting AppHost on each
 * call.
 */
#include "cli/vurn/config/store_file.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/vurn/env/env.h"
#include "cli/vurn/env/utils.h"
#include "file/file.h"
#include "http/redact.h"

namespace vurn {

std::string ShownPath(const std::string& path);

namespace {

// Far beyond any real store, and a bound on what a hostile file costs.
constexpr size_t kStoreMaxBytes = size_t{16} << 20;

Err Shown(const file::Failure& f) { return f.Named(ShownPath(f.path)); }

// Every "/" as "%2F", so that the host stays one file name.
std::string EscapeSlashes(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '/') {
      out += "%2F";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

Result<std::string> SymlinkTarget(const std::string& path) {
  auto end = file::LinkTarget(path);
  if (!end) return Fail(Shown(end.error()));
  return *end;
}

std::string ShownPath(const std::string& path) {
  size_t slash = path.rfind('/');
  // Only the last path component is masked; with no slash, base is 0 and the whole string counts
  // as the file name.
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, base) + http::RedactedAddress(std::string_view(path).substr(base));
}

Result<std::string> UserHomeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no fixed limit, hence the fallback size.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  uid_t uid = getuid();
  int rc = getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
  // A user id without an entry can give rc 0 with found null, so both are checked. pw_dir points
  // into buf and must be copied before returning.
  if (rc != 0 || !found || !pw.pw_dir || !*pw.pw_dir) {
    return Fail(MakeError("no home directory for user id " + std::to_string(uid)));
  }
  return std::string(pw.pw_dir);
}

std::string ConfigFilenameFor(const std::string& dir, const std::string& app_name,
                              const std::string& app_host) {
  std::string name = app_name;
  if (!app_host.empty() && app_host != VURN_DEFAULT_APP_HOST) {
    auto host = LookupAppHostName(app_host);
    name += "-" + EscapeSlashes(host ? *host : app_host);
  }
  name += ".json";
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string getConfigFilename(const std::string& dir, const std::string& app_name) {
  return ConfigFilenameFor(dir, app_name, AppHost);
}

Err MakeDirs(const std::string& dir) {
  auto made = file::MakeDirs(dir);
  return made ? nullptr : Shown(made.error());
}

Result<std::string> ReadWholeFile(const std::string& path, bool* missing) {
  auto text = file::ReadWhole(path, {.max_bytes = kStoreMaxBytes});
  *missing = !text && text.error().missing();
  if (!text) return Fail(Shown(text.error()));
  return std::move(*text);
}

namespace {

Err SaveStore(const std::string& path, std::string_view data, file::Links links,
              file::Owner owner) {
  // Both save functions end here and differ only in links and owner.
  auto saved = file::SaveWhole(
      path, data,
      {.links = links, .owner = owner, .in_place = file::InPlace::kPaddedWhenStuck, .sweep = true});
  return saved ? nullptr : Shown(saved.error());
}

}  // namespace

Err SaveFile(const std::string& path, std::string_view data) {
  // The user put the link there: keep it and replace what it points to.
  return SaveStore(path, data, file::Links::kFollow, file::Owner::kKeep);
}

Err SaveFileNoFollow(const std::string& path, std::string_view data) {
  return SaveStore(path, data, file::Links::kReplace, file::Owner::kPrivate);
}

}  // namespace vurn
