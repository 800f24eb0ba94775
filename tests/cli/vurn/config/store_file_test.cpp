#include "cli/vurn/config/store_file.h"

#include <gtest/gtest.h>
#include <pwd.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "cli/vurn/config/testutil.h"
#include "cli/vurn/env/env.h"

namespace vurn {
namespace {

using testing::Exists;
using testing::FileMode;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(ConfigFilename, NamedAfterProgramAndAppHost) {
  struct Case {
    std::string host;
    std::string app;
    std::string want;
  } cases[] = {
      {"", "vurn", "/d/vurn.json"},
      {VURN_DEFAULT_APP_HOST, "vurn", "/d/vurn.json"},
      {"", "vk", "/d/vk.json"},
      {"https://h.example:8443", "vurn", "/d/vurn-h.example:8443.json"},
      {"http://h.example", "vk", "/d/vk-h.example.json"},
      {"https://http://h.example", "vurn", "/d/vurn-h.example.json"},
      {"https://h.example/", "vurn", "/d/vurn-h.example%2F.json"},
      {"https://h.example/a/../b", "vurn", "/d/vurn-h.example%2Fa%2F..%2Fb.json"},
      {"h.example", "vurn", "/d/vurn-h.example.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConfigFilenameFor("/d", c.app, c.host), c.want) << c.host;
  }
  EXPECT_EQ(ConfigFilenameFor("/d/", "vurn", ""), "/d/vurn.json");
}

TEST(ConfigFilename, FollowsVelkAppHost) {
  std::string saved = AppHost;
  setenv("VELKAPPHOST", "https://h.example:8443", 1);
  InitSettings();
  EXPECT_EQ(getConfigFilename("/home/u/.zarvo", "vurn"), "/home/u/.zarvo/vurn-h.example:8443.json");
  unsetenv("VELKAPPHOST");
  AppHost = saved;
  EXPECT_EQ(getConfigFilename("/home/u/.zarvo", "vurn"), "/home/u/.zarvo/vurn.json");
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(UserHomeDir, HomeThenPasswordDatabase) {
  std::string from_passwd = getpwuid(getuid())->pw_dir;
  {
    ScopedEnv home("HOME", "/some/home");
    EXPECT_EQ(UserHomeDir().value_or("?"), "/some/home");
  }
  {
    ScopedEnv home("HOME", "");
    EXPECT_EQ(UserHomeDir().value_or("?"), from_passwd) << "empty HOME";
  }
  {
    ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(UserHomeDir().value_or("?"), from_passwd) << "unset HOME";
  }
}

TEST(MakeDirs, CreatesMissingParentsPrivate) {
  TempDir dir;
  mode_t old = umask(022);
  EXPECT_EQ(MakeDirs(dir / "a/b/.zarvo"), nullptr);
  EXPECT_EQ(MakeDirs(dir / "a/b/.zarvo"), nullptr) << "again";
  umask(old);
  EXPECT_EQ(FileMode(dir / "a"), 0700u);
  EXPECT_EQ(FileMode(dir / "a/b/.zarvo"), 0700u);
  WriteFile(dir / "file", "x");
  EXPECT_NE(MakeDirs(dir / "file"), nullptr);
}

TEST(ReadWholeFile, TellsMissingFromUnreadable) {
  TempDir dir;
  bool missing = false;
  EXPECT_FALSE(ReadWholeFile(dir / "none", &missing));
  EXPECT_TRUE(missing);
  EXPECT_FALSE(ReadWholeFile(dir.path(), &missing)) << "a directory";
  EXPECT_FALSE(missing);
  WriteFile(dir / "f", std::string("a\0b", 3));
  EXPECT_EQ(ReadWholeFile(dir / "f", &missing).value_or("?"), std::string("a\0b", 3));
}

// The new content is a new file renamed over the old, so whoever still holds
// the old file (a hard link here, a reader in life) sees it whole; a rename
// that cannot happen is reported and leaves nothing behind.
TEST(SaveFile, NewContentArrivesByRename) {
  TempDir dir;
  std::string path = dir / "vurn.json";
  std::string held = dir / "held";
  WriteFile(path, "old");
  ASSERT_EQ(link(path.c_str(), held.c_str()), 0);
  ASSERT_EQ(SaveFile(path, "new"), nullptr);
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(ReadFile(held), "old") << "the old file was written in place";

  std::string busy = dir / "busy";  // no file can be renamed over a directory
  ASSERT_EQ(mkdir(busy.c_str(), 0700), 0);
  WriteFile(busy + "/inside", "x");
  EXPECT_NE(SaveFile(busy, "new"), nullptr);
  EXPECT_EQ(ReadFile(busy + "/inside"), "x");
  std::set<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.insert(e.path().filename());
  }
  EXPECT_EQ(names, (std::set<std::string>{"busy", "held", "vurn.json"}))
      << "a failed save leaves its new file behind";
}

TEST(SaveFile, ReplacesWithPrivateFile) {
  TempDir dir;
  std::string path = dir / "vurn.json";
  ASSERT_EQ(SaveFile(path, "one"), nullptr);
  EXPECT_EQ(ReadFile(path), "one");
  EXPECT_EQ(FileMode(path), 0600u);

  WriteFile(path, "old and longer", 0644);
  ASSERT_EQ(SaveFile(path, "two"), nullptr);
  EXPECT_EQ(ReadFile(path), "two");
  EXPECT_EQ(FileMode(path), 0600u) << "a replaced store ends private";

  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += !e.is_directory();
  EXPECT_EQ(entries, 1) << "no temporary file left behind";

  EXPECT_NE(SaveFile(dir / "no/such/dir/vurn.json", "x"), nullptr);
  EXPECT_NE(SaveFile("", "x"), nullptr);
}

TEST(SaveFile, WritesThroughSymbolicLink) {
  TempDir dir;
  std::string target = dir / "real.json";
  std::string link = dir / "vurn.json";
  WriteFile(target, "old content", 0640);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(SaveFile(link, "new"), nullptr);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(FileMode(target), 0640u) << "the target keeps its mode";
}

TEST(SaveFileNoFollow, ReplacesSymbolicLink) {
  TempDir dir;
  std::string target = dir / "elsewhere";
  std::string link = dir / "vurn.json.bak";
  WriteFile(target, "keep me");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(SaveFileNoFollow(link, "backup"), nullptr);
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(link), "backup");
  EXPECT_EQ(ReadFile(target), "keep me");
  EXPECT_TRUE(Exists(target));
}

}  // namespace
}  // namespace vurn
