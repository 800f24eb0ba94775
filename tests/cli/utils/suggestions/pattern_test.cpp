/*
 * Tests for glob patterns, path cleaning and the file name suggestions built on them.
 * Pattern::Compile reports malformed text and Match then answers for one name;
 * LocalFileSuggestions applies such patterns to real directories. The file tests work with
 * relative names, so their fixture changes the working directory of the whole process and restores
 * it afterwards.
 */
#include "cli/utils/suggestions/pattern.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cli/utils/suggestions/dir.h"
#include "cli/utils/suggestions/sources.h"

namespace vurn {
namespace {

// A malformed pattern is a separate outcome from a mismatch, because it must fail in Compile
// before any name is seen.
enum Want { kNo, kYes, kBad };

TEST(PatternTest, MatchTable) {
  struct Case {
    const char* pattern;
    const char* name;
    Want want;
  };
  // Neither * nor ? crosses a slash. Matching goes by character, not byte: the range from a to
  // \xce\xb6 (U+03B6) takes in \xce\xb1 (U+03B1), and [^a] consumes all three bytes of
  // \xe2\x98\xba. The long row of a's would take a matcher that retries every star an enormous
  // number of steps.
  const Case cases[] = {
      {"abc", "abc", kYes},
      {"*", "abc", kYes},
      {"*c", "abc", kYes},
      {"a*", "a", kYes},
      {"a*", "ab/c", kNo},
      {"a*/b", "abc/b", kYes},
      {"a*/b", "a/c/b", kNo},
      {"a*b*c*d*e*/f", "axbxcxdxexxx/f", kYes},
      {"a*b*c*d*e*/f", "axbxcxdxe/xxx/f", kNo},
      {"a*b?c*x", "abxbbxdbxebxczzx", kYes},
      {"a*b?c*x", "abxbbxdbxebxczzy", kNo},
      {"ab[c]", "abc", kYes},
      {"ab[b-d]", "abc", kYes},
      {"ab[e-g]", "abc", kNo},
      {"ab[^c]", "abc", kNo},
      {"ab[^b-d]", "abc", kNo},
      {"ab[^e-g]", "abc", kYes},
      {"a\\*b", "a*b", kYes},
      {"a\\*b", "ab", kNo},
      {"a?b",
       "a\xe2\x98\xba"
       "b",
       kYes},  // one character of three bytes
      {"a???b",
       "a\xe2\x98\xba"
       "b",
       kNo},
      {"a[^a]b",
       "a\xe2\x98\xba"
       "b",
       kYes},
      {"[a-\xce\xb6]*", "\xce\xb1", kYes},
      {"*[a-\xce\xb6]", "A", kNo},
      {"a?b", "a/b", kNo},
      {"a*b", "a/b", kNo},
      {"[\\]a]", "]", kYes},
      {"[\\-]", "-", kYes},
      {"[x\\-]", "-", kYes},
      {"[x\\-]", "z", kNo},
      {"*.yml", ".hidden.yml", kYes},  // a leading dot is an ordinary character
      {"*", "", kYes},
      {"?", "", kNo},
      {"*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", kNo},
      // Malformed anywhere, even past a mismatch.
      {"[]a]", "]", kBad},
      {"[-]", "-", kBad},
      {"[x-]", "x", kBad},
      {"[-x]", "x", kBad},
      {"\\", "a", kBad},
      {"[a-b-c]", "a", kBad},
      {"[", "a", kBad},
      {"[^", "a", kBad},
      {"[^bc", "a", kBad},
      {"a[", "x", kBad},
      {"x*[", "abc", kBad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    auto p = Pattern::Compile(c.pattern);
    if (c.want == kBad) {
      ASSERT_FALSE(p.has_value());
      // The kind of error matters too, not just that compiling failed.
      EXPECT_EQ(p.error(), ErrBadPattern);
      continue;
    }
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->Match(c.name), c.want == kYes);
  }
}

TEST(PatternTest, CleanPath) {
  // In "a/../.." the first .. cancels a, and the second has nothing left to cancel, so it stays.
  // At the root it is dropped instead, so "/../a" becomes "/a".
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},         {".", "."},      {"./a.yml", "a.yml"},
      {"a//b", "a/b"},   {"/../a", "/a"}, {"a/../..", ".."},
      {"a/./b/", "a/b"}, {"/", "/"},      {"../x/../y", "../y"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(CleanPath(in), want) << in;
}

// A scratch directory that is also the working directory for the test.
class LocalFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/vurn-glob-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The old directory has to be saved before chdir, or TearDown could not return to it.
    ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // Created out of order, so a sorted result can't come from creation order.
    for (const char* f : {"b.yml", "a.yml", "Z.yml", ".x.yml", "c.yaml", "notes.txt"}) Touch(f);
    // Must come before Touch("sub/x.txt"): opening a stream does not create parent directories,
    // and Touch reports no failure.
    mkdir("sub", 0755);
    Touch("sub/x.txt");
    mkdir("d.yml", 0755);
  }
  void TearDown() override {
    // Leave the scratch directory before deleting it, so that later tests don't run in a removed
    // directory.
    ASSERT_EQ(chdir(old_), 0);
    std::system(("rm -rf " + dir_).c_str());
  }
  // The temporary stream closes at the end of the statement, so the file is complete when this
  // returns.
  static void Touch(const std::string& path) { std::ofstream(path) << "x"; }

  std::string dir_;
  char old_[4096];
};

TEST_F(LocalFilesTest, PatternsInOrderEachInByteOrder) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    V patterns;
    V want;
  };
  // Byte order puts the dot before Z and Z before a. Sorting stays within one pattern, so c.yaml
  // follows d.yml in the first row. The leading "./" is gone from the results. One malformed
  // pattern also discards what the others matched, whereas a missing directory costs only its own
  // matches.
  const Case cases[] = {
      {"yml then yaml",
       {"./*.yml", "./*.yaml"},
       {".x.yml", "Z.yml", "a.yml", "b.yml", "d.yml", "c.yaml"}},
      {"no directory part", {"*.yaml"}, {"c.yaml"}},
      {"directories match too", {"./s*"}, {"sub"}},
      {"pattern in the directory part", {"s?b/*.txt"}, {"sub/x.txt"}},
      {"plain name that exists", {"./notes.txt"}, {"notes.txt"}},
      {"plain name that does not", {"nope.yml"}, {}},
      {"missing directory adds nothing", {"missing/*.yml", "*.yaml"}, {"c.yaml"}},
      {"malformed pattern empties all", {"./*.yml", "[x"}, {}},
      {"malformed past a missing directory", {"missing/[x"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LocalFileSuggestions(c.patterns).Suggest(), c.want);
  }
  // An absolute directory part is kept in the result.
  EXPECT_EQ(LocalFileSuggestions({dir_ + "/*.yaml"}).Suggest(), V{dir_ + "/c.yaml"});
  // Fixed suggestions come back in the order given, unsorted.
  EXPECT_EQ(SimpleSuggestions({"b", "a"}).Suggest(), (V{"b", "a"}));
}

TEST_F(LocalFilesTest, ReadDirDoesNotFollowLinks) {
  // The link points to a directory, so following it would wrongly add "link" to dirs below.
  ASSERT_EQ(symlink("sub", "link"), 0);
  auto entries = ReadDir(".");
  ASSERT_TRUE(entries.has_value());
  std::vector<std::string> names, dirs;
  for (const auto& e : *entries) {
    names.push_back(e.name);
    if (e.is_dir) dirs.push_back(e.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{".x.yml", "Z.yml", "a.yml", "b.yml", "c.yaml", "d.yml",
                                             "link", "notes.txt", "sub"}));
  EXPECT_EQ(dirs, (std::vector<std::string>{"d.yml", "sub"}));
  // A missing directory is an error here, not an empty list; LocalFileSuggestions is what turns it
  // into no matches.
  EXPECT_FALSE(ReadDir("missing").has_value());
}

}  // namespace
}  // namespace vurn
