/*
 * Keeps the store of logins and apps: plain secret keys in memory, sealed ones in the file. Load
 * finds the path and key, and LoadFile reads, decodes, unseals and then migrates. A text that
 * cannot be decoded or unsealed goes to ResetKeeping, which tries to copy it aside and starts an
 * empty store. The setters change the members and call saveConfig, which seals a copy and writes
 * it. A store that exists but cannot be read is left alone, and saving is refused from then on.
 */
#include "cli/vurn/config/config.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "cli/vurn/config/seal.h"
#include "cli/vurn/config/store_file.h"
#include "errors/errors.h"
#include "http/redact.h"
#include "json/value.h"
#include "logging/logger.h"
#include "secrets/secrets.h"

namespace vurn {
namespace {

using Json = json::Value;

// A store below this version is migrated or reset on load; one at or above it is taken as it is.
constexpr int64_t kCurrentVersion = 4;

// A reset of an undecodable store, told once per store and process: the
// store is loaded afresh by every factory, and a reset that cannot be saved
// repeats.
std::mutex g_notice_mu;
// Both are guarded by g_notice_mu. There is room for one notice: a reset of a second store
// replaces a text not yet taken.
std::string g_notice;
std::set<std::string> g_noticed;

// `kept`: where the old text went, "" when nowhere.
void NoteReset(const std::string& path, const std::string& kept) {
  std::lock_guard<std::mutex> lock(g_notice_mu);
  // insert reports false for a path told before, which keeps repeated loads quiet.
  if (!g_noticed.insert(path).second) return;
  const std::string shown = ShownPath(path);
  g_notice = !kept.empty()
                 ? shown + " could not be decoded and was reset (its old text is kept in " +
                       ShownPath(kept) + ").\n"
                 : shown + " could not be decoded and was reset.\n";
}

// The copies a reset keeps: "<store>.bak", then ".bak.1" to ".bak.3".
constexpr int kKeptCopies = 4;
std::string CopyName(const std::string& store, int n) {
  return store + ".bak" + (n == 0 ? "" : "." + std::to_string(n));
}

Err KindError(const std::string& what) {
  return std::make_shared<JsonTypeError>("json: cannot read " + what);
}

// Each reader leaves `out` unchanged for a missing key or a null.
Err ReadText(const Json& obj, const char* key, std::string* out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  if (!it->is_string()) return KindError(std::string(key) + " as text");
  *out = it->get<std::string>();
  return nullptr;
}

Err ReadInt(const Json& obj, const char* key, int64_t* out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  // Unsigned values are tested against the signed maximum before the cast: 9223372036854775807
  // passes, one more is refused instead of turning negative.
  if (it->is_number_unsigned()) {
    auto v = it->get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return KindError(std::string(key) + " as integer");
    }
    *out = static_cast<int64_t>(v);
    return nullptr;
  }
  if (!it->is_number_integer()) return KindError(std::string(key) + " as integer");
  *out = it->get<int64_t>();
  return nullptr;
}

// `read` fills one value from a JSON value that is not null.
template <class V, class F>
Err ReadMap(const Json& obj, const char* key, std::optional<std::map<std::string, V>>* out,
            F read) {
  auto it = obj.find(key);
  if (it == obj.end()) return nullptr;
  // A null clears the map, while a missing key leaves it as it was.
  if (it->is_null()) {
    out->reset();
    return nullptr;
  }
  if (!it->is_object()) return KindError(std::string(key) + " as object");
  // Filled aside and moved at the end, so an entry that fails leaves `out` unchanged.
  std::map<std::string, V> m;
  for (auto e = it->begin(); e != it->end(); ++e) {
    V v{};
    // A null entry keeps its key and gets an empty value.
    if (!e->is_null()) {
      if (Err err = read(*e, &v)) return err;
    }
    m[e.key()] = std::move(v);
  }
  *out = std::move(m);
  return nullptr;
}

Err ReadHostValue(const Json& j, std::string* out) {
  if (!j.is_string()) return KindError("host as text");
  *out = j.get<std::string>();
  return nullptr;
}

Err ReadAccessInfo(const Json& j, AccessInfo* a) {
  if (!j.is_object()) return KindError("app as object");
  if (Err e = ReadText(j, "Ak", &a->Ak)) return e;
  if (Err e = ReadText(j, "Sk", &a->Sk)) return e;
  if (Err e = ReadMap(j, "Hosts", &a->Hosts, ReadHostValue)) return e;
  return ReadText(j, "Region", &a->Region);
}

Err ReadRootAccessInfo(const Json& j, RootAccessInfo* r) {
  if (!j.is_object()) return KindError("login as object");
  if (Err e = ReadText(j, "CurrentApp", &r->CurrentApp)) return e;
  if (Err e = ReadText(j, "Ak", &r->Ak)) return e;
  if (Err e = ReadText(j, "Sk", &r->Sk)) return e;
  if (Err e = ReadMap(j, "Apps", &r->Apps, ReadAccessInfo)) return e;
  return ReadMap(j, "Hosts", &r->Hosts, ReadHostValue);
}

// An absent map is written as null and an empty one as {}, and ReadMap keeps the two apart when
// reading.
Json HostsJson(const HostMap& hosts) {
  if (!hosts) return nullptr;
  Json j = Json::object();
  for (const auto& [k, v] : *hosts) j[k] = v;
  return j;
}

Json AccessInfoJson(const AccessInfo& a) {
  Json j = Json::object();
  j["Ak"] = a.Ak;
  j["Sk"] = a.Sk;
  j["Hosts"] = HostsJson(a.Hosts);
  j["Region"] = a.Region;
  return j;
}

Json RootAccessInfoJson(const RootAccessInfo& r) {
  Json j = Json::object();
  j["CurrentApp"] = r.CurrentApp;
  j["Ak"] = r.Ak;
  j["Sk"] = r.Sk;
  if (r.Apps) {
    j["Apps"] = Json::object();
    for (const auto& [k, v] : *r.Apps) j["Apps"][k] = AccessInfoJson(v);
  } else {
    j["Apps"] = nullptr;
  }
  j["Hosts"] = HostsJson(r.Hosts);
  return j;
}

// Applies `f` to every secret key of every login and app, stopping at the
// first error.
template <class F>
Err ForEachSk(std::map<std::string, RootAccessInfo>& roots, F f) {
  // `f` gets a reference and may replace the key in place. After an error the keys already visited
  // stay changed, so callers must drop the map or work on a copy.
  for (auto& [name, root] : roots) {
    if (Err e = f(root.Sk)) return e;
    if (!root.Apps) continue;
    for (auto& [uri, app] : *root.Apps) {
      if (Err e = f(app.Sk)) return e;
    }
  }
  return nullptr;
}

// A stored host may carry a user and password of its own (a registry's).
void RegisterHostSecrets(const RootAccessInfo& root) {
  // value_or turns an absent map into an empty one, so such a record is simply passed over.
  auto each = [](const HostMap& hosts) {
    for (const auto& [key, host] : hosts.value_or(std::map<std::string, std::string>{})) {
      http::RegisterAddressSecrets(host);
    }
  };
  each(root.Hosts);
  for (const auto& [uri, app] : root.Apps.value_or(std::map<std::string, AccessInfo>{})) {
    each(app.Hosts);
  }
}

}  // namespace

// Gives "" for an absent map, a missing key and an empty value alike.
std::string MapValue(const HostMap& map, const std::string& key) {
  if (!map) return "";
  auto it = map->find(key);
  return it == map->end() ? "" : it->second;
}

Result<std::string> EncodeConfig(const Config& c) {
  try {
    Json j = Json::object();
    j["CurrentRoot"] = c.CurrentRoot;
    j["RootApps"] = Json::object();
    for (const auto& [k, v] : c.RootApps) j["RootApps"][k] = RootAccessInfoJson(v);
    j["ConfigVersion"] = c.ConfigVersion;
    j["Signature"] = c.Signature;
    // Bytes that are not valid UTF-8 are replaced instead of making dump throw. Each level is
    // indented by one tab.
    return j.dump(1, '\t', false, Json::error_handler_t::replace);
  } catch (const std::bad_alloc&) {
    return Fail(MakeError("json: out of memory"));
  } catch (const std::exception& e) {
    return Fail(MakeError(std::string("json: ") + e.what()));
  }
}

Result<Config> DecodeConfig(std::string_view text) {
  // The toolkit's reader bounds the nesting, so no store can exhaust the stack.
  auto parsed = json::Parse(text);
  if (!parsed) return Fail(parsed.error());
  const Json& j = *parsed;
  Config c;
  // A document that is just null decodes to an empty Config, not to an error.
  if (j.is_null()) return c;
  if (!j.is_object()) return Fail(KindError("config as object"));
  std::optional<std::map<std::string, RootAccessInfo>> roots;
  // The first error stops the reads after it, and the partly filled Config is dropped.
  Err e = ReadText(j, "CurrentRoot", &c.CurrentRoot);
  if (!e) e = ReadMap(j, "RootApps", &roots, ReadRootAccessInfo);
  if (!e) e = ReadInt(j, "ConfigVersion", &c.ConfigVersion);
  if (!e) e = ReadText(j, "Signature", &c.Signature);
  if (e) return Fail(e);
  if (roots) c.RootApps = std::move(*roots);
  return c;
}

// Starts from an empty Config. If the home directory is not found, no path is set, and a later
// save fails instead of writing somewhere unexpected.
Err Config::Load(const std::string& app_name) {
  *this = Config();
  auto home = UserHomeDir();
  if (!home) return errors::Wrap(home.error(), "fail to get current user dir");
  std::string dir = *home + "/.zarvo";
  // A failure shows up as the open or write that follows.
  MakeDirs(dir);
  return LoadFile(getConfigFilename(dir, app_name), getEncryptKey());
}

Err Config::LoadFile(const std::string& path, std::string key) {
  *this = Config();
  cfg_path_ = path;
  key_ = std::move(key);
  bool missing = false;
  auto text = ReadWholeFile(path, &missing);
  // No file yet means a first run: the empty store is written at once.
  if (!text && missing) return initConfig();
  if (!text) {
    // Callers go on with the empty store; this is where the reason shows.
    logging::Default().Debug("fail to read config",
                             {logging::Field("error", ErrText(text.error()))});
    // Remembered so that saveConfig refuses from now on; otherwise the next setter would overwrite
    // a store that merely could not be read, for instance for lack of permission.
    unreadable_ = text.error();
    return text.error();
  }

  auto decoded = DecodeConfig(*text);
  // The one reset told to the user; those below go to the debug log alone.
  if (!decoded) return ResetKeeping(*text, "undecodable", /*tell=*/true);
  CurrentRoot = std::move(decoded->CurrentRoot);
  RootApps = std::move(decoded->RootApps);
  ConfigVersion = decoded->ConfigVersion;
  Signature = std::move(decoded->Signature);

  // The Signature is a fixed marker sealed with the same key as the secret keys, so it shows a
  // wrong key before any of them is tried. A store without one skips this test and depends on the
  // keys below.
  if (!Signature.empty()) {
    auto marker = DecryptSecretKey(key_, Signature);
    if (!marker || *marker != kSignatureMarker) {
      return ResetKeeping(*text, "its Signature does not unseal with this machine's key");
    }
  }
  // Unseals in place and registers the plain text as a secret. A failure midway leaves plain and
  // sealed keys side by side, but the reset that follows clears them all.
  Err bad_sk = ForEachSk(RootApps, [this](std::string& sk) -> Err {
    auto plain = DecryptSecretKey(key_, sk);
    if (!plain) return plain.error();
    secrets::Register(*plain);
    sk = std::move(*plain);
    return nullptr;
  });
  if (bad_sk) return ResetKeeping(*text, "a sealed value does not unseal");
  for (const auto& [name, root] : RootApps) RegisterHostSecrets(root);

  // Has to come after the unsealing: a migration saves, and saving seals the keys, so keys still
  // sealed would be sealed twice.
  if (Err e = migrateConfig(*text)) return errors::Wrap(e, "fail to migrate config");
  return nullptr;
}

Err Config::migrateConfig(const std::string& old_content) {
  if (ConfigVersion >= kCurrentVersion) return nullptr;
  // A version 1 or 2 store is not converted; it is kept as a copy and replaced by an empty one.
  if (ConfigVersion < 3) return ResetKeeping(old_content, "its version is below 3");
  // A record without hosts gets a map rather than losing the copy.
  for (auto& [name, root] : RootApps) {
    // From version 3, a login's "index" host is copied to "hub" and an app's "velk" host to "api".
    // The old entries stay, and a missing one yields "".
    if (!root.Hosts) root.Hosts.emplace();
    (*root.Hosts)["hub"] = MapValue(root.Hosts, "index");
    if (!root.Apps) continue;
    for (auto& [uri, app] : *root.Apps) {
      if (!app.Hosts) app.Hosts.emplace();
      (*app.Hosts)["api"] = MapValue(app.Hosts, "velk");
    }
  }
  // Raised before saving so that the file carries it. If the save fails, the file still has the
  // old version and the next load migrates again.
  ConfigVersion = kCurrentVersion;
  return saveConfig();
}

// True only for a text that decodes, has a Signature and unseals to the marker with this key. An
// unsigned text gives false, so FreeCopy may choose it for overwriting.
bool Config::UnsealsHere(const std::string& text) const {
  auto decoded = DecodeConfig(text);
  if (!decoded || decoded->Signature.empty()) return false;
  auto marker = DecryptSecretKey(key_, decoded->Signature);
  return marker && *marker == kSignatureMarker;
}

// The copy a reset writes its old text to: the first free name; when all
// are taken, the oldest that can be read and does not unseal here (the
// others may be the only copy some run of this machine can still unseal);
// "" for none.
std::string Config::FreeCopy() const {
  std::string oldest;
  time_t oldest_time = 0;
  for (int n = 0; n < kKeptCopies; ++n) {
    const std::string name = CopyName(cfg_path_, n);
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as a taken name. An error
    // other than ENOENT passes the name over.
    if (lstat(name.c_str(), &st) != 0) {
      if (errno == ENOENT) return name;
      continue;
    }
    bool missing = false;
    auto text = ReadWholeFile(name, &missing);
    if (!text || UnsealsHere(*text)) continue;
    // On equal times the lower number stays. If ".bak" unseals here and ".bak.1" is newer than
    // ".bak.2", the choice is ".bak.2".
    if (oldest.empty() || st.st_mtime < oldest_time) {
      oldest = name;
      oldest_time = st.st_mtime;
    }
  }
  return oldest;
}

// Writes the old text aside before initConfig overwrites the store; the order matters, as the
// store may hold the last copy. A copy that fails is logged and the reset goes on. The result is
// that of saving the empty store, so a load that ended in a reset can still succeed.
Err Config::ResetKeeping(const std::string& old_content, const char* cause, bool tell) {
  logging::Default().Debug("reset the config", {logging::Field("path", ShownPath(cfg_path_)),
                                                logging::Field("cause", cause)});
  const std::string copy = FreeCopy();
  Err kept = copy.empty() ? MakeError("every copy is one that may not go")
                          : SaveFileNoFollow(copy, old_content);
  if (kept) {
    logging::Default().Debug(
        "fail to keep the old config",
        {logging::Field("path", ShownPath(copy.empty() ? CopyName(cfg_path_, 0) : copy)),
         logging::Field("error", ErrText(kept))});
  }
  // The notice names a copy only if it was really written.
  if (tell) NoteReset(cfg_path_, kept ? "" : copy);
  return initConfig();
}

// Hands the notice over and clears it, so a second call gives "" until another store is reset.
std::string TakeStoreResetNotice() {
  std::lock_guard<std::mutex> lock(g_notice_mu);
  return std::exchange(g_notice, std::string());
}

// Returns a copy, as do the getters below; a change reaches the store through the setters.
std::map<std::string, AccessInfo> Config::GetApps() const {
  auto root = GetCurrentRootAppInfo();
  if (!root || !root->Apps) return {};
  return *root->Apps;
}

std::string Config::GetCurrentApp() const {
  auto root = GetCurrentRootAppInfo();
  return root ? root->CurrentApp : "";
}

// Empty when the current login is unknown, has no app map, or names an app that is not in it.
std::optional<AccessInfo> Config::GetCurrentAppInfo() const {
  auto it = RootApps.find(CurrentRoot);
  if (it == RootApps.end() || !it->second.Apps) return std::nullopt;
  auto app = it->second.Apps->find(it->second.CurrentApp);
  if (app == it->second.Apps->end()) return std::nullopt;
  return app->second;
}

std::string Config::GetCurrentRootApp() const { return CurrentRoot; }

std::optional<RootAccessInfo> Config::GetCurrentRootAppInfo() const {
  auto it = RootApps.find(CurrentRoot);
  if (it == RootApps.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, RootAccessInfo> Config::GetRootAppInfos() const { return RootApps; }

// An unknown name changes nothing, yet the store is still saved. CurrentRoot is not touched, so
// after the current login is erased the getters above find none.
Err Config::LogoutRootApp(const std::string& name) {
  RootApps.erase(name);
  return saveConfig();
}

Err Config::SetCurrentApp(const std::string& app_uri) {
  auto it = RootApps.find(CurrentRoot);
  // Only an app already stored under the current login can be chosen; otherwise nothing changes
  // and nothing is saved.
  if (it == RootApps.end() || !it->second.Apps || !it->second.Apps->contains(app_uri)) {
    return errors::ErrNotFound;
  }
  it->second.CurrentApp = app_uri;
  if (Err e = saveConfig()) return errors::Wrap(e, "fail to set current app");
  return nullptr;
}

Err Config::SetCurrentRootApp(const std::string& name) {
  if (!RootApps.contains(name)) return errors::ErrNotFound;
  // Takes effect in memory before the save, so a failed save leaves the new choice in this object
  // but not in the file.
  CurrentRoot = name;
  return saveConfig();
}

// Adds the login or replaces it whole, apps and hosts included. Its secret keys must be plain,
// because saveConfig seals them.
Err Config::SetRootApp(const std::string& name, const RootAccessInfo& info) {
  RootApps[name] = info;
  return saveConfig();
}

// Empties the contents but keeps the path and key, which the save needs.
Err Config::initConfig() {
  RootApps.clear();
  CurrentRoot.clear();
  ConfigVersion = kCurrentVersion;
  return saveConfig();
}

Err Config::saveConfig() {
  // What could not be read is not ours to replace with what we hold.
  if (unreadable_) return unreadable_;
  // The path is empty until LoadFile has set one.
  if (cfg_path_.empty()) return MakeError("open : no such file or directory");
  // Sealing works on a copy, so the members keep their plain keys and a second save does not seal
  // them again.
  Config sealed;
  sealed.CurrentRoot = CurrentRoot;
  sealed.RootApps = RootApps;
  sealed.ConfigVersion = ConfigVersion;
  // Sealed afresh at each save with the key used for the secret keys, which is what lets LoadFile
  // judge the key by it.
  auto marker = EncryptSecretKey(key_, kSignatureMarker);
  if (!marker) return marker.error();
  sealed.Signature = std::move(*marker);
  Err e = ForEachSk(sealed.RootApps, [this](std::string& sk) -> Err {
    auto s = EncryptSecretKey(key_, sk);
    if (!s) return s.error();
    sk = std::move(*s);
    return nullptr;
  });
  if (e) return e;
  auto text = EncodeConfig(sealed);
  if (!text) return text.error();
  // The file is touched last: an error in sealing or encoding returns earlier and leaves the old
  // store in place.
  return SaveFile(cfg_path_, *text);
}

}  // namespace vurn
