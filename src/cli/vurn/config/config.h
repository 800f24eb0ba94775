// The configuration store: every login (account key pair, hosts and apps),
// which login is current and which of its apps is current, kept in one JSON
// file per user and app host under ~/.zarvo. Secret keys are plain in memory
// and sealed with the machine key in the file; the sealed `Signature` proves
// at load time that the file was sealed on this machine.
//
// A Config is used by one task at a time; different Configs are independent.
// The file is not locked: concurrent commands each rewrite it whole, and the
// last one wins.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vurn {

// A map that may be absent: absent is written as null, present-and-empty as
// {}. Reading treats absent as empty.
using HostMap = std::optional<std::map<std::string, std::string>>;

// The value under `key`, "" when the map is absent or lacks it.
std::string MapValue(const HostMap& map, const std::string& key);

// One app: its key pair, service hosts ("api", and "hub", "app" as login and
// apps store them) and region.
struct AccessInfo {
  std::string Ak;
  std::string Sk;  // plain in memory
  HostMap Hosts;
  std::string Region;

  bool operator==(const AccessInfo&) const = default;
};

using AppMap = std::optional<std::map<std::string, AccessInfo>>;

// One login: its current app URI, key pair, apps by app URI, and service hosts
// ("app", "hub").
struct RootAccessInfo {
  std::string CurrentApp;
  std::string Ak;
  std::string Sk;  // plain in memory
  AppMap Apps;
  HostMap Hosts;

  bool operator==(const RootAccessInfo&) const = default;
};

// The sealed marker's plain text (11 characters).
inline constexpr std::string_view kSignatureMarker = "vurn-sealed";

// What commands use of the store. Records are handed out and taken by value.
// Every method that changes something writes the whole file at once; a failed
// write leaves the change in memory and returns the write's error.
class ConfigAPI {
 public:
  virtual ~ConfigAPI() = default;

  // The current login's apps; empty when there is no current login.
  virtual std::map<std::string, AccessInfo> GetApps() const = 0;
  // The current login's CurrentApp; "" when there is no current login.
  virtual std::string GetCurrentApp() const = 0;
  // The current app's record; nullopt unless the current login exists and its
  // CurrentApp is one of its apps.
  virtual std::optional<AccessInfo> GetCurrentAppInfo() const = 0;
  // CurrentRoot, which may name a login that no longer exists.
  virtual std::string GetCurrentRootApp() const = 0;
  // The record of CurrentRoot; nullopt when it names no stored login.
  virtual std::optional<RootAccessInfo> GetCurrentRootAppInfo() const = 0;
  virtual std::map<std::string, RootAccessInfo> GetRootAppInfos() const = 0;
  // Removes the login (nothing when absent), keeps CurrentRoot, writes.
  virtual Err LogoutRootApp(const std::string& name) = 0;
  // errors::ErrNotFound, nothing changed or written, when there is no current
  // login or `app_uri` is not one of its apps. Else sets its CurrentApp and
  // writes; a failed write is wrapped with "fail to set current app".
  virtual Err SetCurrentApp(const std::string& app_uri) = 0;
  // errors::ErrNotFound, nothing changed or written, when `name` is not
  // stored. Else makes it CurrentRoot and writes.
  virtual Err SetCurrentRootApp(const std::string& name) = 0;
  // Adds or replaces the login `name`; CurrentRoot unchanged; writes.
  virtual Err SetRootApp(const std::string& name, const RootAccessInfo& info) = 0;
  // Forgets every login: no logins, CurrentRoot "", ConfigVersion 4; writes.
  // Keeps no copy of what it forgets (the reset of a bad store by LoadFile
  // keeps one before it calls this).
  virtual Err initConfig() = 0;
  // Writes the file as SaveFile does: a new file with the old one's mode and
  // owner renamed onto it, through symbolic links, which stay (a failure or a
  // kill leaves the old file whole); in place only when no new file can be
  // made in its directory. Fails when the Config has no path (it was never
  // loaded, or the home directory was not found).
  virtual Err saveConfig() = 0;
};

class Config : public ConfigAPI {
 public:
  std::string CurrentRoot;
  std::map<std::string, RootAccessInfo> RootApps;
  int64_t ConfigVersion = 0;
  std::string Signature;  // as read from the file; a save writes a fresh one

  // Loads ~/.zarvo/<file> (getConfigFilename with `app_name`, the program's
  // name) under the machine key, creating the directory (mode 0700) first.
  // - no home directory: the error wrapped with "fail to get current user
  //   dir"; the Config stays empty and has no path;
  // - otherwise as LoadFile.
  // Callers may ignore the error and use the Config as it is left.
  Err Load(const std::string& app_name);

  // Loads the store at `path` sealed under the 32-byte `key`, which later
  // saves use as well.
  // - file missing: reset (initConfig) and the write's error;
  // - file unreadable, or not a regular file (a FIFO, a device, a
  //   directory): its error, also logged at debug level; the Config is
  //   empty, nothing written, and it keeps the error: every save of it
  //   (saveConfig, and so every setter) fails with it and writes nothing,
  //   so a store that is there is never replaced by an empty one;
  // - not JSON (nesting beyond json::kMaxDepth included), a value of the
  //   wrong kind, a Signature that does not unseal to kSignatureMarker, a
  //   sealed Sk that cannot be unsealed, or a ConfigVersion below 3 (each
  //   named in a debug line): the old content is kept as "<path>.bak", or,
  //   when that is taken, the first free of "<path>.bak.1" to ".bak.3"; with
  //   all taken, over the oldest copy that can be read and does not unseal
  //   with `key` (a copy this run cannot read, or can unseal, is never
  //   replaced: it may be the only one left). Mode 0600; a failure there, or
  //   no copy that may go, only logs at debug level. Then reset
  //   (initConfig), and the write's error is
  //   returned ("fail to migrate config" around it for the version case);
  //   the first two are noted for TakeStoreResetNotice;
  // - version 3: "index" login hosts copied to "hub", "velk" app hosts to
  //   "api", version 4, written; a failed write is wrapped with "fail to
  //   migrate config".
  Err LoadFile(const std::string& path, std::string key);

  const std::string& cfgPath() const { return cfg_path_; }

  std::map<std::string, AccessInfo> GetApps() const override;
  std::string GetCurrentApp() const override;
  std::optional<AccessInfo> GetCurrentAppInfo() const override;
  std::string GetCurrentRootApp() const override;
  std::optional<RootAccessInfo> GetCurrentRootAppInfo() const override;
  std::map<std::string, RootAccessInfo> GetRootAppInfos() const override;
  Err LogoutRootApp(const std::string& name) override;
  Err SetCurrentApp(const std::string& app_uri) override;
  Err SetCurrentRootApp(const std::string& name) override;
  Err SetRootApp(const std::string& name, const RootAccessInfo& info) override;
  Err initConfig() override;
  Err saveConfig() override;

 private:
  Err migrateConfig(const std::string& old_content);
  // `cause` goes to the debug line; `tell`: the store could not be decoded,
  // which TakeStoreResetNotice says.
  Err ResetKeeping(const std::string& old_content, const char* cause, bool tell = false);
  std::string FreeCopy() const;
  // Whether `text` is a store whose Signature unseals with key_.
  bool UnsealsHere(const std::string& text) const;

  std::string cfg_path_;
  std::string key_;
  Err unreadable_;  // why the store there could not be read
};

// The file form of `c` exactly as it stands (nothing sealed here): JSON with
// tab indentation, keys in declaration order, map keys in byte order, null
// for an absent map, no final line break.
Result<std::string> EncodeConfig(const Config& c);

// Reads the file form with json::Parse. Unknown keys are ignored, missing
// keys and nulls leave empty values (null maps absent). Fails with
// json::Parse's errors for text that is not JSON (JsonSyntaxError for nesting
// deeper than json::kMaxDepth) and JsonTypeError for a value of the wrong kind.
Result<Config> DecodeConfig(std::string_view text);

// The line that says a store was reset because it was not JSON or held a
// value of the wrong kind, naming it and the copy its old text went to
// (masked as ShownPath does); given once per store and process, "" when no
// such reset happened or it was taken. The Signature and version resets are not told: they follow
// every change of the machine's key (each reboot, where it comes from the boot id). May be called
// from several threads.
std::string TakeStoreResetNotice();

}  // namespace vurn
