#include "cli/vurn/commands/containers/filecopy.h"

#include <gtest/gtest.h>

namespace vurn::filecopy {
namespace {

TEST(FilecopyTest, LexicalPaths) {
  struct Case {
    const char* base;
    const char* target;
    const char* rel;  // "" when RelPath fails
    bool leaves;
  };
  const Case cases[] = {
      {"./tree", "tree/a/b", "a/b", false},
      {"/drop", "/drop/", ".", false},
      {"/drop", "/drop/../outside.txt", "../outside.txt", true},
      {"/drop", "/opt/x.txt", "../opt/x.txt", true},
      {"/drop", "/", "..", true},
      {"/drop/", "/drop/..x/y", "..x/y", false},
      {"/", "/../../etc", "etc", false},
      {"a", "/a/b", "", false},
      {"../a", "b", "", false},
  };
  for (const Case& c : cases) {
    auto rel = RelPath(c.base, c.target);
    EXPECT_EQ(rel ? *rel : "", c.rel) << c.base << " " << c.target;
    if (rel) {
      EXPECT_EQ(LeavesBase(*rel), c.leaves) << *rel;
    }
  }
  EXPECT_EQ(CleanPath(""), ".");
  EXPECT_EQ(CleanPath("a/../.."), "..");
  EXPECT_EQ(CleanPath("//a//./b/"), "/a/b");
  EXPECT_EQ(JoinPath("/srv", "logs/../a.txt"), "/srv/a.txt");
}

TEST(FilecopyTest, HrefsNameContainerPaths) {
  struct Case {
    const char* href;
    const char* path;  // "" when refused
  };
  const Case cases[] = {
      {"/drop/a%20b.txt", "/drop/a b.txt"},
      {"/drop/h%23x", "/drop/h#x"},
      {"/drop/a+b", "/drop/a+b"},
      {"/drop/caf%c3%a9", "/drop/caf\xc3\xa9"},
      {"http://127.0.0.1:1/opt/x.txt", "/opt/x.txt"},
      {"https://host", "/"},
      {"//host/x", "/x"},
      {"/drop/q?x=1#f", "/drop/q"},
      {"/drop/%2e%2e/x", "/drop/../x"},
      {"/drop/a:b", "/drop/a:b"},
      {"/drop/%zz", ""},
      {"/drop/%4", ""},
      {"/drop/a%00b", ""},
  };
  for (const Case& c : cases) {
    auto path = HrefPath(c.href);
    EXPECT_EQ(path ? *path : "", c.path) << c.href;
  }
}

}  // namespace
}  // namespace vurn::filecopy
