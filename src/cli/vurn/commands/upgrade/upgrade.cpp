/*
 * Detects a newer release and swaps the running program for it. Upgrade reads the index, settles
 * track and version, compares that version with the running one, makes a backup and hands over to
 * Replace, which downloads, checks and renames the new file into place. Replace does not undo its
 * own work: it returns the error together with whether a restore is due, and Upgrade then restores
 * and decides what becomes of the backup. While the bytes arrive, Progress prints from a thread of
 * its own.
 */
#include "cli/vurn/commands/upgrade/upgrade.h"

#include <fmt/core.h>
#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/thread.h"
#include "cli/utils/release/install.h"
#include "cli/utils/release/release.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/env/env.h"
#include "cli/vurn/frame/invoker.h"
#include "errors/errors.h"
#include "http/redact.h"

namespace vurn {

cli::CommandPtr CmdUpgrade(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "upgrade",
      .usage = "detect latest version and upgrade binary",
      .flags = {cli::StringFlag("release-track",
                                "specify release track. available options are 'beta' and "
                                "'nightly'. 'nightly' will be unstable but have more features"),
                cli::StringFlag("target-version",
                                "version to upgrade to. default to latest version"),
                cli::BoolFlag("k, keep", "backup current binary before upgrade"),
                cli::BoolFlag("f, force", "always upgrade even if target version is older")},
      .action = WrapAction(v, Upgrade),
  });
}

namespace {

// Prints "Downloading: N%\r" at once and then once a second until stopped;
// Stop joins it, so nothing of it follows the caller's next line.
class Progress {
 public:
  // The length must be above zero, because Loop divides by it; Replace creates a Progress only for
  // an answer that declares one.
  Progress(std::ostream* out, std::string path, int64_t length)
      : out_(out), path_(std::move(path)), length_(length) {}
  ~Progress() { Stop(); }

  // Its thread's error when none can start.
  Err Start() {
    // The thread holds `this`, so the object has to stay where it was built until Stop has joined;
    // Replace builds it in place inside an optional.
    Result<std::thread> t = StartThread([this] { Loop(); });
    if (!t) return t.error();
    thread_ = std::move(*t);
    return nullptr;
  }

  // May run more than once, or with no thread started: joinable() is false in both cases and the
  // join is skipped.
  void Stop() {
    {
      // The flag changes under the mutex so that Loop cannot test it, miss the notify and then
      // sleep a full second more.
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Loop() {
    // Keeps the last size seen, so a failing stat repeats the former percentage. With 512 of 2048
    // bytes written the line shows 512 * 100 / 2048 = 25.
    int64_t size = 0;
    std::unique_lock<std::mutex> lock(mu_);
    while (!stop_) {
      struct stat st {};
      if (::stat(path_.c_str(), &st) == 0) size = st.st_size;
      *out_ << fmt::format("Downloading: {}%\r", size * 100 / length_) << std::flush;
      // The wait gives up the lock while it sleeps and ends early once stop_ is set. Stat and
      // print run with the lock held, so Stop waits for a line under way.
      cv_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; });
    }
  }

  std::ostream* out_;
  std::string path_;
  int64_t length_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

// Changes the ASCII letters A to Z alone, whatever the locale.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// A version that goes into an address must be one word of printable text.
bool PrintableWord(const std::string& s) {
  // Refuses blanks, control bytes and DEL. Bytes from 0x80 up pass, and so does an empty string,
  // which the caller has ruled out before.
  for (unsigned char c : s) {
    if (c <= ' ' || c == 0x7f) return false;
  }
  return true;
}

Err UpToDate(Vurn& v) {
  *v.Out << v.AppName << " is up to date.\n";
  return nullptr;
}

// What Replace hands back: `err` is null on success, and `restore_due` says that the new file
// already stands in the executable's place although an error is returned.
struct Replaced {
  Err err;
  bool restore_due = false;
};

// Fetches the release at `address` into a new file beside `exe`, checks it
// and renames it over `exe`. A restore is due only when the rename happened
// and the directory could not be synced.
Replaced Replace(Vurn& v, http::Client& client, const std::string& address, const std::string& exe,
                 release::Backup& backup) {
  v.Logger->Debug("vurn url", {{"url", http::RedactedAddress(address)}});
  // Asks for the bytes without a content encoding, so the declared length is the length of the
  // file itself and can serve for both the percentage and the copy.
  auto resp = release::Get(client, address, {{"Accept-Encoding", "identity"}});
  if (!resp) return {errors::Wrap(resp.error(), "fail to upgrade")};
  if (resp->status_code != 200) {
    resp->body->Close();
    return {errors::Wrapf(MakeError(resp->status), "fail to upgrade {}", v.AppName)};
  }
  auto file = release::Download::Create(exe);
  if (!file) {
    resp->body->Close();
    return {errors::Wrap(file.error(), "fail to upgrade")};
  }
  Err e;
  {
    // The inner scope ends the Progress, and so joins its thread, before the checks below run.
    // When the thread cannot start, that error takes the place of the copy.
    std::optional<Progress> progress;
    if (resp->content_length > 0) {
      progress.emplace(v.Out, (*file)->path(), resp->content_length);
      e = progress->Start();
    }
    if (!e) e = (*file)->CopyFrom(*resp->body, resp->content_length);
  }
  resp->body->Close();
  // From here on a step runs only while `e` is null, so the first failure is the one reported and
  // a file that failed a check is not installed. The run check takes its text from the file name:
  // "/opt/bin/vurn" gives "vurn version ".
  if (!e) e = (*file)->CheckExecutable();
  // A file that cannot run would end every later upgrade with it.
  if (!e) e = (*file)->CheckRuns(exe.substr(exe.rfind('/') + 1) + " version ");
  if (Err left = (*file)->home_left()) {
    v.Logger->Debug("the check's home stays", {{"error", ErrText(left)}});
  }
  // From the rename on, a restore may be due, and the backup may be the
  // only good copy: it takes the name under which no upgrade removes it.
  if (!e) e = backup.Keep();
  // Reached only after the backup was kept, so the old program still has a lasting name when this
  // rename replaces it.
  if (!e) e = (*file)->Install(exe);
  if (e) {
    // The size is wanted for the log line alone; 0 stands for a descriptor that could not be
    // examined.
    struct stat st {};
    long written = ::fstat((*file)->fd(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
    v.Logger->Debug("error", {{"error", ErrText(e)}, {"written", written}});
    // Installed but its folder not synced: the old program goes back.
    return {errors::Wrapf(e, "fail to upgrade {}", v.AppName), (*file)->installed()};
  }
  return {};
}

}  // namespace

Err Upgrade(Vurn& v, cli::Context&, UpgradeArgs a) {
  v.Logger->Debug("fetch config", {{"config-url", http::RedactedAddress(v.repo_config_url)}});
  auto client = release::NewClient();
  auto config = release::FetchIndex(*client, v.repo_config_url);
  if (!config) return errors::Wrapf(config.error(), "fail to upgrade {}", v.AppName);

  // Three things force an upgrade: the flag, a track other than the built-in one, and a chosen
  // version. Forcing skips the comparison below, so an older version can be installed too.
  bool forced = a.ForceUpdate;
  std::string track = ReleaseTrack;
  if (!a.ReleaseTrack.empty()) {
    track = Lower(a.ReleaseTrack);
    if (track != ReleaseTrack) forced = true;
  }
  if (!config->ReleaseTracks.contains(track)) return UpToDate(v);

  auto tmpl = release::UrlTemplate::Parse(config->UrlTemplate);
  if (!tmpl) return errors::Wrap(tmpl.error(), "fail to parse url template");
  release::TemplateData data;
  data.track = track;
  if (!a.TargetVersion.empty()) {
    // The text must parse as a version and also be one word, since it is put into the address as
    // typed.
    if (!ParseCliVersion(a.TargetVersion) || !PrintableWord(a.TargetVersion)) {
      return errors::Wrap(errors::ErrBadVersionFormat, "fail to upgrade");
    }
    forced = true;
    data.version = a.TargetVersion;
  }
  const std::string address = tmpl->Expand(data);
  // Checked after expansion, because the template decides the scheme. The version request and the
  // download both use this address, so one check covers the two.
  if (Err e = release::CheckHttps(address)) return errors::Wrap(e, "fail to upgrade");

  auto vresp = release::Get(*client, address + ".version");
  if (!vresp) return errors::Wrap(vresp.error(), "fail to upgrade");
  auto vtext = release::ReadBody(*vresp, release::kMaxVersionBytes);
  if (!vtext) return errors::Wrapf(vtext.error(), "fail to upgrade {}", v.AppName);
  v.Logger->Debug("version", {{"version", *vtext}});
  auto latest = ParseCliVersion(*vtext);
  if (!latest) return errors::Wrap(errors::ErrBadVersionFormat, "fail to get latest version");

  v.Logger->Debug("force update?", {{"force update", forced}});
  // Only a strictly newer version goes on: 1.4.0 against 1.4.0 gives `less` false and ends as up
  // to date.
  if (!forced) {
    auto current = ParseCliVersion(VersionNumber);
    if (!current) return errors::Wrap(errors::ErrBadVersionFormat, "fail to parse current version");
    const bool less = current->LessThan(*latest);
    v.Logger->Debug("version comparison", {{"current version", current->String()},
                                           {"target version", latest->String()},
                                           {"less than", less}});
    if (!less) return UpToDate(v);
  }

  auto exe = release::ExecutablePath();
  if (!exe) return errors::Wrap(exe.error(), "fail to upgrade");
  // The backup exists before anything is downloaded; if it cannot be made, the command ends with
  // the executable untouched.
  const std::string stamp = release::BackupName(*exe, release::BackupClock());
  auto backup = release::Backup::Make(*exe, stamp);
  if (!backup) return backup.error();

  Replaced r = Replace(v, *client, address, *exe, **backup);
  bool keep_backup = a.Keep;
  if (r.restore_due) {
    v.Logger->Debug("make program recovery");
    // If the old program cannot be put back, the backup must outlive this run whatever the flag
    // says, and the error returned names both failures.
    if (Err rename_err = (*backup)->Restore(*exe)) {
      r.err =
          errors::WithCause(r.err, rename_err, "fail to rollback old verion after upgrade failure");
      keep_backup = true;
    }
  }
  // Replace keeps the backup just before its rename. When it failed earlier and --keep was given,
  // the backup has yet to get its lasting name here; a failure to do so is merely logged.
  if (keep_backup && !(*backup)->kept()) {
    if (Err e = (*backup)->Keep()) v.Logger->Debug("error", {{"error", ErrText(e)}});
  }
  if (keep_backup) {
    (*backup)->Leave();
  } else if (Err e = (*backup)->Discard()) {
    // Under a name of the scheme by then, unless that rename failed.
    v.Logger->Debug("the backup stays", {{"error", ErrText(e)}});
  }
  // Returned only now, so that the backup is dealt with on failure as well as on success.
  if (r.err) return r.err;
  *v.Out << fmt::format("program {} updated to '{}'\n", v.AppName, *vtext);
  return nullptr;
}

}  // namespace vurn
