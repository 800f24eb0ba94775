/*
 * Exercises the store that holds logins, from its JSON text form up to loading it through HOME.
 * Loading unseals the secret keys into memory and saving seals them again, so the tests look at a
 * store in two ways: Reload gives the plain values, OnDisk the sealed ones. A load may also write:
 * it creates a missing file, migrates version 3, and resets a store it cannot decode or unseal
 * after copying the old text aside. A file that cannot be read at all is an error instead and must
 * stay untouched. Permission cases run as an unprivileged user.
 */
#include "cli/vurn/config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "cli/vurn/config/seal.h"
#include "cli/vurn/config/testutil.h"
#include "cli/vurn/env/env.h"
#include "errors/errors.h"
#include "logging/logger.h"

namespace vurn {
namespace {

using testing::Exists;
using testing::FileMode;
using testing::FromHex;
using testing::GiveToTestUser;
using testing::ReadFile;
using testing::RunTool;
using testing::RunUnprivileged;
using testing::TempDir;
using testing::ToHex;
using testing::WriteFile;

// Gives a map that is present, even when kv is empty. An absent one is std::nullopt, and the file
// form keeps the two apart as {} and null.
HostMap Hosts(std::initializer_list<std::pair<const std::string, std::string>> kv) {
  return std::map<std::string, std::string>(kv);
}

// A failed seal gives a text that is not hex, so it cannot pass for a sealed value in the store
// under test.
std::string Seal(const std::string& key, const std::string& plain) {
  return EncryptSecretKey(key, plain).value_or("<seal failed>");
}

// The two apps differ on purpose: alice.web has a key and hosts, alice.db has an empty key and no
// hosts, so a round trip covers both. Getters relies on there being two.
RootAccessInfo Alice() {
  RootAccessInfo r;
  r.CurrentApp = "alice.web";
  r.Ak = "alice-ak";
  r.Sk = "alice-sk";
  r.Apps.emplace();
  (*r.Apps)["alice.web"] =
      AccessInfo{"web-ak", "web-sk", Hosts({{"api", "https://api.example"}}), "nq"};
  (*r.Apps)["alice.db"] = AccessInfo{"db-ak", "", std::nullopt, "cn"};
  r.Hosts = Hosts({{"app", "https://app.example"}, {"hub", "https://hub.example"}});
  return r;
}

// Declared here because the second-reset test uses it ahead of its definition.
std::string DebugLogOfLoad(const std::function<void()> load);

class ConfigTest : public ::testing::Test {
 protected:
  // The store as the file holds it, unsealed under the fixture's key.
  Config Reload() {
    Config c;
    // LoadFile can create, migrate or reset the file, so a test that needs the earlier bytes has
    // to read them before calling Reload.
    last_load_ = c.LoadFile(path_, key_);
    return c;
  }
  // The file's fields, sealed values as written.
  Config OnDisk() { return DecodeConfig(ReadFile(path_)).value_or(Config()); }

  // Writes the fields as given, with no sealing, so callers pass secrets and the signature already
  // sealed unless the plain value is the point of the test.
  void WriteStore(const Config& c) {
    auto text = EncodeConfig(c);
    ASSERT_TRUE(text);
    WriteFile(path_, *text);
  }

  // Members are initialised in the order declared, and path_ is built from dir_, so dir_ has to
  // stay first.
  TempDir dir_;
  std::string path_ = dir_ / "vurn.json";
  std::string key_ = SecretToKey("config-test-host", 32);
  Err last_load_;
};

// Fixes the text byte for byte: tabs for indenting, fields in a set order, and no line break after
// the last brace. Map keys are ordered by byte value, so "Bob" comes before "alice" and "alice"
// before "bob", whatever the order of insertion.
TEST(ConfigFileForm, GoldenText) {
  Config c;
  c.CurrentRoot = "alice";
  c.RootApps["alice"] = Alice();
  RootAccessInfo bob;
  bob.Apps.emplace();
  // Given as b, Z, a and expected back as Z, a, b, since capitals have lower byte values. The
  // empty Apps above must come out as {}, not null.
  bob.Hosts = Hosts({{"b", "2"}, {"Z", "1"}, {"a", "3"}});
  c.RootApps["bob"] = bob;
  c.RootApps["Bob"] = RootAccessInfo{};
  c.ConfigVersion = 4;
  c.Signature = "sig";
  const std::string want =
      "{\n"
      "\t\"CurrentRoot\": \"alice\",\n"
      "\t\"RootApps\": {\n"
      "\t\t\"Bob\": {\n"
      "\t\t\t\"CurrentApp\": \"\",\n"
      "\t\t\t\"Ak\": \"\",\n"
      "\t\t\t\"Sk\": \"\",\n"
      "\t\t\t\"Apps\": null,\n"
      "\t\t\t\"Hosts\": null\n"
      "\t\t},\n"
      "\t\t\"alice\": {\n"
      "\t\t\t\"CurrentApp\": \"alice.web\",\n"
      "\t\t\t\"Ak\": \"alice-ak\",\n"
      "\t\t\t\"Sk\": \"alice-sk\",\n"
      "\t\t\t\"Apps\": {\n"
      "\t\t\t\t\"alice.db\": {\n"
      "\t\t\t\t\t\"Ak\": \"db-ak\",\n"
      "\t\t\t\t\t\"Sk\": \"\",\n"
      "\t\t\t\t\t\"Hosts\": null,\n"
      "\t\t\t\t\t\"Region\": \"cn\"\n"
      "\t\t\t\t},\n"
      "\t\t\t\t\"alice.web\": {\n"
      "\t\t\t\t\t\"Ak\": \"web-ak\",\n"
      "\t\t\t\t\t\"Sk\": \"web-sk\",\n"
      "\t\t\t\t\t\"Hosts\": {\n"
      "\t\t\t\t\t\t\"api\": \"https://api.example\"\n"
      "\t\t\t\t\t},\n"
      "\t\t\t\t\t\"Region\": \"nq\"\n"
      "\t\t\t\t}\n"
      "\t\t\t},\n"
      "\t\t\t\"Hosts\": {\n"
      "\t\t\t\t\"app\": \"https://app.example\",\n"
      "\t\t\t\t\"hub\": \"https://hub.example\"\n"
      "\t\t\t}\n"
      "\t\t},\n"
      "\t\t\"bob\": {\n"
      "\t\t\t\"CurrentApp\": \"\",\n"
      "\t\t\t\"Ak\": \"\",\n"
      "\t\t\t\"Sk\": \"\",\n"
      "\t\t\t\"Apps\": {},\n"
      "\t\t\t\"Hosts\": {\n"
      "\t\t\t\t\"Z\": \"1\",\n"
      "\t\t\t\t\"a\": \"3\",\n"
      "\t\t\t\t\"b\": \"2\"\n"
      "\t\t\t}\n"
      "\t\t}\n"
      "\t},\n"
      "\t\"ConfigVersion\": 4,\n"
      "\t\"Signature\": \"sig\"\n"
      "}";
  EXPECT_EQ(EncodeConfig(c).value_or("<failed>"), want);

  Config empty;
  EXPECT_EQ(EncodeConfig(empty).value_or("<failed>"),
            "{\n\t\"CurrentRoot\": \"\",\n\t\"RootApps\": {},\n\t\"ConfigVersion\": 0,\n"
            "\t\"Signature\": \"\"\n}");
}

TEST(ConfigFileForm, DecodeKeepsAbsentApartAndIgnoresUnknownKeys) {
  auto c = DecodeConfig(R"({"CurrentRoot":"a","Extra":[1],"RootApps":{"a":{"Apps":null,
      "Hosts":{},"Ak":null},"b":null},"ConfigVersion":4})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->CurrentRoot, "a");
  EXPECT_EQ(c->ConfigVersion, 4);
  EXPECT_EQ(c->Signature, "");
  ASSERT_EQ(c->RootApps.size(), 2u);
  // A null Apps reads as absent and an empty Hosts as present. A record that is itself null still
  // gets its entry, filled with defaults.
  EXPECT_FALSE(c->RootApps["a"].Apps.has_value());
  EXPECT_TRUE(c->RootApps["a"].Hosts.has_value());
  EXPECT_EQ(c->RootApps["b"], RootAccessInfo{});

  // A value of the wrong kind fails the whole decode instead of falling back to a default. The
  // large version is 2^64 - 1, which no signed 64-bit integer can hold.
  struct Case {
    const char* name;
    const char* text;
  } bad[] = {
      {"not json", "{"},
      {"version as text", R"({"ConfigVersion":"4"})"},
      {"version with fraction", R"({"ConfigVersion":4.5})"},
      {"version too large", R"({"ConfigVersion":18446744073709551615})"},
      {"apps as list", R"({"RootApps":{"a":{"Apps":[]}}})"},
      {"host as number", R"({"RootApps":{"a":{"Hosts":{"app":1}}}})"},
      {"top-level list", "[]"},
  };
  for (const auto& b : bad) EXPECT_FALSE(DecodeConfig(b.text)) << b.name;
}

TEST_F(ConfigTest, SavedFileIsTheFileFormSealed) {
  Config c = Reload();
  ASSERT_EQ(last_load_, nullptr);
  ASSERT_EQ(c.SetRootApp("alice", Alice()), nullptr);
  ASSERT_EQ(c.SetCurrentRootApp("alice"), nullptr);

  std::string text = ReadFile(path_);
  Config disk = OnDisk();
  // Decoding and encoding the file again must give the same bytes, so the saved file holds nothing
  // the file form does not describe.
  EXPECT_EQ(EncodeConfig(disk).value_or("<failed>"), text);
  // A sealed value is a 16-byte vector followed by the ciphertext, both in hex. The marker
  // "vurn-sealed" has 11 characters, so its length is 32 + 2 * 11 = 54.
  EXPECT_EQ(disk.Signature.size(), 54u);
  EXPECT_EQ(DecryptSecretKey(key_, disk.Signature).value_or(""), kSignatureMarker);
  EXPECT_EQ(DecryptSecretKey(key_, disk.RootApps["alice"].Sk).value_or(""), "alice-sk");
  EXPECT_EQ(disk.RootApps["alice"].Sk.size(), 32 + 2 * std::string("alice-sk").size());
  // An empty key is sealed too and leaves just the vector's 32 digits. That keeps it apart from an
  // empty string, which the loader does not take as a sealed key.
  EXPECT_EQ((*disk.RootApps["alice"].Apps)["alice.db"].Sk.size(), 32u) << "empty key sealed";
  EXPECT_EQ(disk.RootApps["alice"].Ak, "alice-ak") << "access keys stay plain";
  EXPECT_EQ(c.RootApps["alice"].Sk, "alice-sk") << "memory keeps the plain key";

  Config back = Reload();
  EXPECT_EQ(last_load_, nullptr);
  EXPECT_EQ(back.CurrentRoot, "alice");
  EXPECT_EQ(back.RootApps["alice"], Alice());

  // Saving again without any change must still alter the sealed text, because each seal uses a new
  // vector, while the plain values stay the same.
  ASSERT_EQ(back.saveConfig(), nullptr);
  Config again = OnDisk();
  EXPECT_NE(again.Signature, disk.Signature);
  EXPECT_NE(again.RootApps["alice"].Sk, disk.RootApps["alice"].Sk);
  EXPECT_EQ(Reload().RootApps["alice"], Alice()) << "a second write loads back the same";
}

// Creating the first store is not a reset: the missing .bak file shows that the two paths are kept
// apart.
TEST_F(ConfigTest, MissingFileIsCreatedEmpty) {
  Config c = Reload();
  EXPECT_EQ(last_load_, nullptr);
  EXPECT_EQ(FileMode(path_), 0600u);
  EXPECT_FALSE(Exists(path_ + ".bak"));
  Config disk = OnDisk();
  EXPECT_EQ(disk.CurrentRoot, "");
  EXPECT_TRUE(disk.RootApps.empty());
  EXPECT_EQ(disk.ConfigVersion, 4);
  EXPECT_EQ(disk.Signature.size(), 54u);
  EXPECT_NE(ReadFile(path_).find("\"RootApps\": {}"), std::string::npos);
}

TEST_F(ConfigTest, ResetKeepsTheOldContent) {
  const std::string other_key = SecretToKey("another-machine", 32);
  // Builds a store that is sound except for what the arguments spoil, so each row that uses it
  // isolates one reason for a reset.
  auto store = [&](const std::string& signature, const std::string& sk, int version) {
    Config c;
    c.CurrentRoot = "alice";
    c.RootApps["alice"] = RootAccessInfo{"", "ak", sk, std::nullopt, std::nullopt};
    c.ConfigVersion = version;
    c.Signature = signature;
    return EncodeConfig(c).value_or("");
  };
  // Some rows fail for less obvious reasons. Thirty digits are fewer than the 32 of the vector
  // alone. The "zz" row keeps the right length and breaks only the hex. The empty secret key is
  // paired with an empty signature, which is accepted by itself, so the key must be what causes
  // the reset.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"foreign signature", store(Seal(other_key, "vurn-sealed"), Seal(key_, "sk"), 4)},
      {"other marker", store(Seal(key_, "not-the-mark"), Seal(key_, "sk"), 4)},
      {"signature not hex", store("zz" + Seal(key_, "vurn-sealed").substr(2), Seal(key_, "sk"), 4)},
      {"signature too short", store(std::string(30, 'a'), Seal(key_, "sk"), 4)},
      {"secret key not hex", store(Seal(key_, "vurn-sealed"), "xyz", 4)},
      {"secret key empty", store("", "", 4)},
      {"version 2", store(Seal(key_, "vurn-sealed"), Seal(key_, "sk"), 2)},
      {"no version", R"({"CurrentRoot":"alice","RootApps":{}})"},
      {"not json", "this is not json"},
      {"wrong kind", R"({"CurrentRoot":5})"},
      {"json null", "null"},
  };
  for (const auto& c : cases) {
    WriteFile(path_, c.text);
    // A copy there already stays: the old text goes to the next free name.
    WriteFile(path_ + ".bak", "an older backup", 0644);
    // The copy from the previous case is removed so that .bak.1 is again the first free name;
    // otherwise this case's copy would go elsewhere.
    std::filesystem::remove(path_ + ".bak.1");
    Config loaded = Reload();
    EXPECT_EQ(last_load_, nullptr) << c.name;
    EXPECT_EQ(loaded.CurrentRoot, "") << c.name;
    EXPECT_TRUE(loaded.RootApps.empty()) << c.name;
    Config disk = OnDisk();
    EXPECT_EQ(disk.ConfigVersion, 4) << c.name;
    EXPECT_TRUE(disk.RootApps.empty()) << c.name;
    EXPECT_EQ(ReadFile(path_ + ".bak"), "an older backup") << c.name;
    EXPECT_EQ(ReadFile(path_ + ".bak.1"), c.text) << c.name;
    EXPECT_EQ(FileMode(path_ + ".bak.1"), 0600u) << c.name;
  }
}

// A store sealed on this machine under another identifier (sudo -E, a
// sandbox hiding /proc) is reset, and so is the next normal run's: the
// second reset keeps the first one's copy, the only one this machine can
// still unseal, and its login comes back by hand. A copy goes only when
// all are taken and it is one this run can read but not unseal.
TEST_F(ConfigTest, ASecondResetKeepsTheFirstOnesCopy) {
  const std::string other = SecretToKey("the same machine under sudo", 32);
  // Like Reload, but with a key of the caller's choice, which is how one file is seen under two
  // machine identifiers.
  auto load = [&](const std::string& key) {
    Config c;
    last_load_ = c.LoadFile(path_, key);
    return c;
  };
  Config first = load(key_);
  ASSERT_EQ(first.SetRootApp("alice", Alice()), nullptr);
  const std::string alice = ReadFile(path_);
  std::string log = DebugLogOfLoad([&] {
    // Loading under the other key resets the store and moves Alice's text to .bak. The login saved
    // next is sealed under that other key, so the first key cannot read it later.
    Config under_sudo = load(other);
    ASSERT_EQ(under_sudo.SetRootApp("bob", Alice()), nullptr);
  });
  EXPECT_NE(log.find("its Signature does not unseal"), std::string::npos) << log;
  const std::string bob = ReadFile(path_);
  EXPECT_EQ(ReadFile(path_ + ".bak"), alice);
  // Now the first key meets the store sealed under the other one. The name .bak is taken, so the
  // text goes to .bak.1 and Alice's copy survives.
  EXPECT_TRUE(load(key_).RootApps.empty()) << "reset again";
  EXPECT_EQ(ReadFile(path_ + ".bak"), alice) << "unseals here: kept";
  EXPECT_EQ(ReadFile(path_ + ".bak.1"), bob);
  const std::string empty = ReadFile(path_);
  // The store left by the last reset is sealed under key_, so loading it with the other key forces
  // a third reset, which uses .bak.2.
  load(other);
  EXPECT_EQ(ReadFile(path_ + ".bak"), alice) << "a free name is taken first";
  EXPECT_EQ(ReadFile(path_ + ".bak.2"), empty);
  // The login back by hand.
  WriteFile(path_, ReadFile(path_ + ".bak"));
  EXPECT_TRUE(load(key_).RootApps.contains("alice"));

  // All four taken: the oldest that can be read and does not unseal goes.
  WriteFile(path_ + ".bak.3", "not a store");
  // The first entry leaves the access time alone, the second sets the modification time two hours
  // back (7200 seconds). That makes .bak.3 the oldest copy although it was written last.
  struct timespec oldest[2] = {{0, UTIME_OMIT}, {time(nullptr) - 7200, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (path_ + ".bak.3").c_str(), oldest, 0), 0);
  WriteFile(path_, "not json either");
  load(key_);
  // Both .bak.1 and .bak.3 fail to unseal under key_, so either could go, and age decides for
  // .bak.3. The copy in .bak does unseal and is kept.
  EXPECT_EQ(ReadFile(path_ + ".bak.3"), "not json either");
  EXPECT_EQ(ReadFile(path_ + ".bak"), alice);
  EXPECT_EQ(ReadFile(path_ + ".bak.1"), bob);
  // None may go: the old text is not kept, and the log says so.
  for (const char* n : {".bak", ".bak.1", ".bak.2", ".bak.3"}) WriteFile(path_ + n, alice);
  WriteFile(path_, "{");
  // All four copies now unseal under key_, so none may be replaced. The reset still goes ahead,
  // with a log entry as the sole trace of the lost text.
  log = DebugLogOfLoad([&] { load(key_); });
  EXPECT_NE(log.find("fail to keep the old config"), std::string::npos) << log;
  for (const char* n : {".bak", ".bak.1", ".bak.2", ".bak.3"}) {
    EXPECT_EQ(ReadFile(path_ + n), alice) << n;
  }
}

// The reset of an undecodable store is told once, where its old text went.
TEST_F(ConfigTest, AResetIsToldOnce) {
  WriteFile(path_, "not json");
  EXPECT_EQ(testing::InChild([&] {
              TakeStoreResetNotice();  // another store's, from an earlier test
              // The first load resets the store and leaves a notice, and taking it clears it. The
              // second load finds a sound store, so nothing may follow the bar in the joined
              // result.
              Reload();
              std::string first = TakeStoreResetNotice();
              Reload();
              return first + "|" + TakeStoreResetNotice();
            }),
            path_ + " could not be decoded and was reset (its old text is kept in " + path_ +
                ".bak).\n|");
}

TEST_F(ConfigTest, ResetGoesOnWhenTheBackupFails) {
  // Folders occupy all four backup names, so no copy can be written under any of them.
  for (const char* n : {".bak", ".bak.1", ".bak.2", ".bak.3"}) {
    ASSERT_EQ(mkdir((path_ + n).c_str(), 0700), 0);
  }
  WriteFile(path_, "not json");
  std::ostringstream log;
  logging::Default().SetOutput(&log);
  logging::Default().SetLevel(logging::Level::kDebug);
  Config c = Reload();
  // The default logger is shared by the whole process and holds a pointer to the local stream, so
  // level and output are put back before log goes out of scope.
  logging::Default().SetLevel(logging::Level::kInfo);
  logging::Default().SetOutput(&std::cerr);
  EXPECT_EQ(last_load_, nullptr);
  EXPECT_EQ(OnDisk().ConfigVersion, 4);
  EXPECT_NE(log.str().find("vurn.json.bak"), std::string::npos) << log.str();
}

// An empty signature skips the marker check but not the unsealing of keys, which is why the secret
// here is sealed properly. A wrong signature, by contrast, causes a reset.
TEST_F(ConfigTest, EmptySignatureIsAccepted) {
  Config c;
  c.CurrentRoot = "alice";
  c.RootApps["alice"] =
      RootAccessInfo{"", "ak", Seal(key_, "plain-sk"), std::nullopt, std::nullopt};
  c.ConfigVersion = 4;
  WriteStore(c);
  Config loaded = Reload();
  EXPECT_EQ(last_load_, nullptr);
  EXPECT_EQ(loaded.RootApps["alice"].Sk, "plain-sk");
  EXPECT_FALSE(Exists(path_ + ".bak"));
}

TEST_F(ConfigTest, VersionThreeMigratesAndIsWrittenBack) {
  Config c;
  RootAccessInfo r;
  r.Sk = Seal(key_, "root-sk");
  r.Hosts = Hosts({{"index", "https://index.example"}, {"app", "https://app.example"}});
  r.Apps.emplace();
  (*r.Apps)["a.x"] =
      AccessInfo{"ak", Seal(key_, "x-sk"), Hosts({{"velk", "https://velk.example"}}), ""};
  (*r.Apps)["a.bare"] = AccessInfo{"ak", Seal(key_, ""), std::nullopt, ""};
  c.RootApps["a"] = r;
  RootAccessInfo bare;
  // The empty secret is sealed rather than left as "", because an unsealed empty key would reset
  // the store before any migration.
  bare.Sk = Seal(key_, "");
  c.RootApps["bare"] = bare;
  c.ConfigVersion = 3;
  c.Signature = Seal(key_, "vurn-sealed");
  WriteStore(c);

  Config loaded = Reload();
  EXPECT_EQ(last_load_, nullptr);
  // The same checks run on the loaded Config and on the file, which proves that the migration was
  // written back. Hosts are copied and not renamed: "index" gains a twin "hub" and "velk" a twin
  // "api", with the old names still in place.
  for (const Config& got : {loaded, OnDisk()}) {
    EXPECT_EQ(got.ConfigVersion, 4);
    const auto& root = got.RootApps.at("a");
    EXPECT_EQ(MapValue(root.Hosts, "hub"), "https://index.example");
    EXPECT_EQ(MapValue(root.Hosts, "index"), "https://index.example");
    EXPECT_EQ(MapValue(root.Hosts, "app"), "https://app.example");
    EXPECT_EQ(MapValue(root.Apps->at("a.x").Hosts, "api"), "https://velk.example");
    EXPECT_EQ(MapValue(root.Apps->at("a.x").Hosts, "velk"), "https://velk.example");
    // Records without hosts get the copied (empty) value rather than a crash.
    EXPECT_EQ(root.Apps->at("a.bare").Hosts, Hosts({{"api", ""}}));
    EXPECT_EQ(got.RootApps.at("bare").Hosts, Hosts({{"hub", ""}}));
  }
  EXPECT_EQ(loaded.RootApps["a"].Sk, "root-sk");
  // A second load proves that the app's secret was sealed properly when the migration wrote the
  // file.
  EXPECT_EQ(Reload().RootApps["a"].Apps->at("a.x").Sk, "x-sk");
  EXPECT_FALSE(Exists(path_ + ".bak"));
}

// A store that is there but cannot be read is left as it is: every save of
// the Config loaded from it fails with the read's error and writes nothing,
// so no login, logout or reset replaces the logins it holds.
TEST_F(ConfigTest, UnreadableFileIsLeftAlone) {
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* reason;  // the read's error ends with it
    // Set where file modes decide the outcome: a process running as root may read a file of mode
    // 000.
    bool unprivileged = false;
  };
  const Case cases[] = {
      {"a folder", [&] { ASSERT_EQ(mkdir(path_.c_str(), 0700), 0); }, "not a regular file"},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0); }, "not a regular file"},
      {"mode 000",
       [&] {
         // The folder is handed over first so that the test user can reach the file. The user then
         // owns the file as well, and mode 0 still denies the read.
         GiveToTestUser(dir_.path());
         WriteFile(path_, "{\"CurrentRoot\":\"alice\"}", 0);
         GiveToTestUser(path_);
       },
       "Permission denied", true},
  };
  for (const Case& c : cases) {
    c.make();
    struct stat before {};
    ASSERT_EQ(lstat(path_.c_str(), &before), 0) << c.name;
    // Only a regular file is read for comparison. Opening a FIFO that has no writer would block
    // the test.
    const std::string bytes = S_ISREG(before.st_mode) ? ReadFile(path_) : "";
    // Findings are returned as text, with "" for success, so the same function works both directly
    // and through RunUnprivileged, which hands a string back.
    auto attempt = [&]() -> std::string {
      Config loaded = Reload();
      if (!last_load_) return "the load succeeded";
      const std::string read = last_load_->Text();
      if (!read.ends_with(c.reason) || read.find(path_) == std::string::npos)
        return "read: " + read;
      std::string out;
      const std::pair<const char*, std::function<Err()>> saves[] = {
          {"SetRootApp", [&] { return loaded.SetRootApp("bob", Alice()); }},
          {"LogoutRootApp", [&] { return loaded.LogoutRootApp("alice"); }},
          {"initConfig", [&] { return loaded.initConfig(); }},
          {"saveConfig", [&] { return loaded.saveConfig(); }},
      };
      for (const auto& [what, save] : saves) {
        Err e = save();
        // Each save must repeat the read's error word for word. Another error would mean that the
        // save got as far as trying to write.
        if (!e || e->Text() != read)
          out += std::string(" ") + what + ": " + (e ? e->Text() : "saved");
      }
      return out;
    };
    EXPECT_EQ(c.unprivileged ? RunUnprivileged(attempt) : attempt(), "") << c.name;
    struct stat after {};
    ASSERT_EQ(lstat(path_.c_str(), &after), 0) << c.name;
    // An unchanged inode number shows that the entry was not replaced by a new file with the same
    // content.
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
    if (S_ISREG(after.st_mode)) {
      EXPECT_EQ(ReadFile(path_), bytes) << c.name;
    }
    EXPECT_FALSE(Exists(path_ + ".bak")) << c.name;
    // The next case makes something of another kind at the same path, so the path has to be free
    // again.
    std::filesystem::remove_all(path_);
  }
}

TEST_F(ConfigTest, DeeplyNestedStoreIsResetLikeAnyBadOne) {
  Config good;
  good.CurrentRoot = "alice";
  good.RootApps["alice"] = RootAccessInfo{"", "ak", Seal(key_, "sk"), std::nullopt, std::nullopt};
  good.ConfigVersion = 4;
  good.Signature = Seal(key_, "vurn-sealed");
  const std::string sealed = EncodeConfig(good).value_or("");
  // Deep enough to exhaust the stack of a recursive reader in any build; the
  // store is otherwise sound, so only the depth can reset it.
  const size_t depth = 300000;
  for (const std::string& member : {std::string(depth, '[') + std::string(depth, ']'),
                                    std::string(depth, '[') + "1" + std::string(depth, ']')}) {
    // Dropping the first character of sealed, its opening brace, lets the deep member be spliced
    // in front of the real ones: {"Extra":[[...]],"CurrentRoot":... Unknown keys are ignored
    // elsewhere, so its presence alone would not cause a reset.
    const std::string text = "{\"Extra\":" + member + "," + sealed.substr(1);
    WriteFile(path_, text);
    std::filesystem::remove(path_ + ".bak");
    Config c = Reload();
    EXPECT_EQ(last_load_, nullptr);
    EXPECT_TRUE(c.RootApps.empty());
    EXPECT_EQ(OnDisk().ConfigVersion, 4);
    EXPECT_TRUE(OnDisk().RootApps.empty());
    EXPECT_EQ(ReadFile(path_ + ".bak"), text);
  }
  WriteFile(path_, sealed);
  EXPECT_EQ(Reload().CurrentRoot, "alice") << "the same store without the deep member loads";
}

// What the debug log says when the store cannot be read: "user not login"
// alone would hide why.
std::string DebugLogOfLoad(const std::function<void()> load) {
  std::ostringstream log;
  logging::Default().SetOutput(&log);
  logging::Default().SetLevel(logging::Level::kDebug);
  load();
  // Put back before the stream is destroyed on return, since the default logger would otherwise
  // keep a pointer to it.
  logging::Default().SetLevel(logging::Level::kInfo);
  logging::Default().SetOutput(&std::cerr);
  return log.str();
}

TEST_F(ConfigTest, UnreadableStoreLeavesADebugEntry) {
  ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
  std::string log = DebugLogOfLoad([&] { Reload(); });
  EXPECT_NE(last_load_, nullptr);
  EXPECT_NE(log.find("fail to read config"), std::string::npos) << log;
  EXPECT_NE(log.find("not a regular file"), std::string::npos) << log;
  // The folder has to go because the second half puts a regular file at the same path.
  rmdir(path_.c_str());

  GiveToTestUser(dir_.path());
  WriteFile(path_, "{}", 0);
  EXPECT_EQ(RunUnprivileged([&] {
              std::string log = DebugLogOfLoad([&] { Reload(); });
              if (!last_load_) return std::string("the load succeeded");
              if (log.find("Permission denied") == std::string::npos) return "log: " + log;
              return std::string();
            }),
            "");
}

TEST_F(ConfigTest, Getters) {
  // root_found and app_found are the expected results. A login name with no record, such as
  // "carol", is still returned by GetCurrentRootApp, while the getters that need the record come
  // back empty.
  struct Case {
    const char* name;
    std::string current_root;
    std::string current_app;
    bool root_found;
    bool app_found;
  } cases[] = {
      {"app current", "alice", "alice.web", true, true},
      {"no current login", "", "", false, false},
      {"stale login", "carol", "", false, false},
      {"login without current app", "alice", "", true, false},
      {"current app not stored", "alice", "alice.gone", true, false},
  };
  for (const auto& c : cases) {
    Config cfg;
    cfg.RootApps["alice"] = Alice();
    cfg.RootApps["alice"].CurrentApp = c.current_app;
    cfg.CurrentRoot = c.current_root;
    EXPECT_EQ(cfg.GetCurrentRootApp(), c.current_root) << c.name;
    EXPECT_EQ(cfg.GetCurrentRootAppInfo().has_value(), c.root_found) << c.name;
    EXPECT_EQ(cfg.GetCurrentApp(), c.root_found ? c.current_app : "") << c.name;
    EXPECT_EQ(cfg.GetApps().size(), c.root_found ? 2u : 0u) << c.name;
    auto app = cfg.GetCurrentAppInfo();
    EXPECT_EQ(app.has_value(), c.app_found) << c.name;
    if (app) {
      EXPECT_EQ(app->Ak, "web-ak") << c.name;
    }
    EXPECT_EQ(cfg.GetRootAppInfos().size(), 1u) << c.name;
  }
}

TEST_F(ConfigTest, SettersWithUnknownNamesWriteNothing) {
  Config c = Reload();
  ASSERT_EQ(c.SetRootApp("alice", Alice()), nullptr);
  const std::string before = ReadFile(path_);

  // Alice has an app called alice.web, but storing a login does not make it the current one, so
  // there is no record in which to look the app up.
  EXPECT_EQ(c.SetCurrentApp("alice.web"), errors::ErrNotFound) << "no current login";
  EXPECT_EQ(c.SetCurrentRootApp("carol"), errors::ErrNotFound);
  ASSERT_EQ(ReadFile(path_), before) << "every write seals anew, so any write shows";
  EXPECT_EQ(c.CurrentRoot, "");

  ASSERT_EQ(c.SetCurrentRootApp("alice"), nullptr);
  const std::string after = ReadFile(path_);
  EXPECT_EQ(c.SetCurrentApp("alice.gone"), errors::ErrNotFound);
  EXPECT_EQ(ReadFile(path_), after);
  EXPECT_EQ(c.GetCurrentApp(), "alice.web");

  ASSERT_EQ(c.SetCurrentApp("alice.db"), nullptr);
  EXPECT_EQ(Reload().GetCurrentApp(), "alice.db");
}

TEST_F(ConfigTest, LogoutAndInit) {
  Config c = Reload();
  ASSERT_EQ(c.SetRootApp("alice", Alice()), nullptr);
  ASSERT_EQ(c.SetRootApp("bob", RootAccessInfo{}), nullptr);
  ASSERT_EQ(c.SetCurrentRootApp("alice"), nullptr);

  ASSERT_EQ(c.LogoutRootApp("alice"), nullptr);
  // Logging out a name that is not stored counts as success, unlike the setters, which answer
  // ErrNotFound.
  ASSERT_EQ(c.LogoutRootApp("nobody"), nullptr);
  Config back = Reload();
  EXPECT_EQ(back.GetCurrentRootApp(), "alice") << "the current name stays";
  EXPECT_FALSE(back.GetCurrentRootAppInfo());
  EXPECT_EQ(back.RootApps.count("bob"), 1u);

  ASSERT_EQ(back.initConfig(), nullptr);
  Config empty = Reload();
  EXPECT_EQ(empty.CurrentRoot, "");
  EXPECT_TRUE(empty.RootApps.empty());
  EXPECT_EQ(empty.ConfigVersion, 4);
  EXPECT_FALSE(Exists(path_ + ".bak")) << "forgetting every login keeps no copy";
}

TEST(ConfigWithoutPath, WritesFail) {
  Config c;
  // Filled in by hand and never loaded, so this Config has no file path and any save must fail.
  c.RootApps["a"] = RootAccessInfo{
      "", "", "", AppMap(std::map<std::string, AccessInfo>{{"a.x", AccessInfo{}}}), std::nullopt};
  c.CurrentRoot = "a";
  Err e = c.SetCurrentApp("a.x");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(ErrText(e).rfind("fail to set current app: ", 0), 0u) << ErrText(e);
  // The setter changes memory before it saves, so after a failed save the Config and the file can
  // disagree.
  EXPECT_EQ(c.GetCurrentApp(), "a.x") << "the change stays in memory";
  EXPECT_NE(c.SetRootApp("b", RootAccessInfo{}), nullptr);
}

TEST_F(ConfigTest, ReadOnlyDirectory) {
  GiveToTestUser(dir_.path());
  Config c = Reload();
  ASSERT_EQ(c.SetRootApp("alice", Alice()), nullptr);
  GiveToTestUser(path_);
  // Mode 0500 forbids new entries in the folder. A save that needs a temporary file beside the
  // store cannot work there, so the store has to be written in place.
  chmod(dir_.path().c_str(), 0500);

  // Writable store: saved in place.
  EXPECT_EQ(RunUnprivileged([&] {
              Config mine = Reload();
              if (last_load_) return "load: " + ErrText(last_load_);
              Err e = mine.SetCurrentRootApp("alice");
              return e ? "save: " + ErrText(e) : "";
            }),
            "");
  EXPECT_EQ(Reload().CurrentRoot, "alice");

  // Read-only store: the save fails and the file stays whole.
  chmod(path_.c_str(), 0400);
  const std::string before = ReadFile(path_);
  EXPECT_EQ(RunUnprivileged([&] {
              Config mine = Reload();
              if (last_load_) return "load: " + ErrText(last_load_);
              // An error is the wanted result here, so it maps to "" and a save without one is
              // reported.
              return std::string(mine.SetRootApp("bob", RootAccessInfo{}) ? "" : "save succeeded");
            }),
            "");
  EXPECT_EQ(ReadFile(path_), before);

  // A version-3 store that cannot be written back.
  Config v3 = OnDisk();
  v3.ConfigVersion = 3;
  // The store is opened up just long enough to put version 3 into it, then made read-only again so
  // that the migration's own save fails. That failure must surface as the load's error.
  chmod(path_.c_str(), 0600);
  WriteStore(v3);
  chmod(path_.c_str(), 0400);
  EXPECT_EQ(RunUnprivileged([&] {
              Reload();
              std::string text = ErrText(last_load_);
              return text.rfind("fail to migrate config: ", 0) == 0 ? "" : "load gave " + text;
            }),
            "");
}

// The real machine key as openssl derives it from the host identifier.
std::string OpensslMachineKey() {
  // The derivation yields 48 bytes, of which the first 32 are the AES-256 key. In hex that makes
  // the 64 digits checked by the test below.
  return ToHex(testing::OpensslBytesToKey48(testing::TestHostIdentifier()).substr(0, 32));
}

// Load finds its file through HOME and AppHost, both shared by the whole process. The fixture
// points HOME at a temporary folder, clears AppHost, and restores both afterwards so that other
// tests do not inherit them.
class HomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* h = std::getenv("HOME")) old_home_ = h;
    setenv("HOME", home_.path().c_str(), 1);
    old_app_host_ = AppHost;
    AppHost = "";
  }
  void TearDown() override {
    setenv("HOME", old_home_.c_str(), 1);
    AppHost = old_app_host_;
  }
  TempDir home_;
  std::string old_home_;
  std::string old_app_host_;
};

TEST_F(HomeTest, FirstLoadMakesPrivateDirectoryAndEmptyStore) {
  // Under this mask a folder made with default modes would get 0755 and a file 0644, so the 0700
  // and 0600 below show that the program asks for private modes itself.
  mode_t old = umask(022);
  Config c;
  EXPECT_EQ(c.Load("vurn"), nullptr);
  umask(old);
  std::string dir = home_ / ".zarvo";
  EXPECT_EQ(c.cfgPath(), dir + "/vurn.json");
  EXPECT_EQ(FileMode(dir), 0700u);
  EXPECT_EQ(FileMode(dir + "/vurn.json"), 0600u);
  auto disk = DecodeConfig(ReadFile(dir + "/vurn.json"));
  ASSERT_TRUE(disk);
  EXPECT_EQ(disk->CurrentRoot, "");
  EXPECT_TRUE(disk->RootApps.empty());
  EXPECT_EQ(disk->ConfigVersion, 4);
  EXPECT_EQ(disk->Signature.size(), 54u);

  Config vk;
  EXPECT_EQ(vk.Load("vk"), nullptr);
  EXPECT_TRUE(Exists(dir + "/vk.json"));

  AppHost = "https://h.example:8443";
  Config hosted;
  EXPECT_EQ(hosted.Load("vurn"), nullptr);
  EXPECT_TRUE(Exists(dir + "/vurn-h.example:8443.json"));
}

TEST_F(HomeTest, StoreSealedByOpensslLoadsAndTheProgramsUnsealsWithOpenssl) {
  const std::string key_hex = OpensslMachineKey();
  ASSERT_EQ(key_hex.size(), 64u);
  std::string plain = home_ / "plain";
  // Builds the sealed form with an outside tool: the vector in hex, then the ciphertext in hex.
  // Agreement then does not depend on the program's own sealing code.
  auto openssl_seal = [&](const std::string& text) {
    const std::string iv = ToHex(SecretToKey(text, 16));  // any vector will do
    WriteFile(plain, text);
    return iv + ToHex(RunTool(
                    {"openssl", "enc", "-aes-256-cfb", "-K", key_hex, "-iv", iv, "-in", plain}));
  };
  std::string dir = home_ / ".zarvo";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  WriteFile(dir + "/vurn.json",
            R"({"CurrentRoot":"alice","RootApps":{"alice":{"Ak":"ak","Sk":")" +
                openssl_seal("root-secret") + R"(","Apps":{"alice.web":{"Sk":")" +
                openssl_seal("app-secret") + R"("}}}},"ConfigVersion":4,"Signature":")" +
                openssl_seal(std::string(kSignatureMarker)) + R"("})");
  Config c;
  ASSERT_EQ(c.Load("vurn"), nullptr);
  // The load's result is not enough, because a store that does not unseal is reset and the load
  // still succeeds. A login that is still there is what proves the keys match.
  ASSERT_EQ(c.CurrentRoot, "alice");
  EXPECT_EQ(c.RootApps["alice"].Sk, "root-secret");
  EXPECT_EQ(c.RootApps["alice"].Apps->at("alice.web").Sk, "app-secret");

  // The other direction: the program seals, and openssl has to read the result.
  ASSERT_EQ(c.saveConfig(), nullptr);
  auto disk = DecodeConfig(ReadFile(dir + "/vurn.json"));
  ASSERT_TRUE(disk);
  auto openssl_unseal = [&](const std::string& sealed) {
    // The first 32 digits are the vector, passed as hex; the rest is the ciphertext, turned back
    // into bytes for the input file.
    WriteFile(plain, FromHex(sealed.substr(32)));
    return RunTool({"openssl", "enc", "-d", "-aes-256-cfb", "-K", key_hex, "-iv",
                    sealed.substr(0, 32), "-in", plain});
  };
  EXPECT_EQ(openssl_unseal(disk->Signature), kSignatureMarker);
  EXPECT_EQ(openssl_unseal(disk->RootApps["alice"].Sk), "root-secret");
  EXPECT_EQ(openssl_unseal(disk->RootApps["alice"].Apps->at("alice.web").Sk), "app-secret");
}

}  // namespace
}  // namespace vurn
