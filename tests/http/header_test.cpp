#include "http/header.h"

#include <gtest/gtest.h>

namespace vurn::http {
namespace {

TEST(HeaderTest, CanonicalNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"content-type", "Content-Type"},
      {"X-ZARVO-META", "X-Zarvo-Meta"},
      {"x-zarvo-b", "X-Zarvo-B"},
      {"www-authenticate", "Www-Authenticate"},
      {"a--b", "A--B"},
      {"bad name", "bad name"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CanonicalKey(in), want) << in;
}

TEST(HeaderTest, KeepsPresentAndEmptyApartFromAbsent) {
  Header h;
  h.Set("x-empty", "");
  h.Add("X-Multi", "1");
  h.Add("x-multi", "2");
  EXPECT_TRUE(h.Has("X-Empty"));
  EXPECT_EQ(h.Get("X-Empty"), "");
  EXPECT_FALSE(h.Has("X-Absent"));
  EXPECT_EQ(h.Values("X-Absent"), nullptr);
  ASSERT_NE(h.Values("X-MULTI"), nullptr);
  EXPECT_EQ(*h.Values("X-MULTI"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(h.Get("x-multi"), "1");
  h.Set("X-Multi", "3");
  EXPECT_EQ(*h.Values("X-Multi"), (std::vector<std::string>{"3"}));
  h.Del("x-multi");
  EXPECT_FALSE(h.Has("X-Multi"));
  std::vector<std::string> names;
  h.Add("b", "");
  h.Add("a", "");
  for (const auto& [k, v] : h.fields()) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "X-Empty"}));
  // Canonical names and names that are no tokens are looked up as written.
  h.Set("bad name", "v");
  EXPECT_EQ(h.Get("bad name"), "v");
  EXPECT_FALSE(h.Has("Bad Name"));
  h.Del("X-Empty");
  h.Del("bad name");
  EXPECT_FALSE(h.Has("x-empty"));
  EXPECT_FALSE(h.Has("bad name"));
}

TEST(HeaderTest, TokensAndValues) {
  EXPECT_TRUE(IsToken("X-Custom_1.~!"));
  for (const char* bad : {"", "a b", "a:b", "a\r", "é", "a(b)"}) EXPECT_FALSE(IsToken(bad)) << bad;
  EXPECT_TRUE(IsValidFieldValue("any text\tincluding tabs"));
  for (std::string bad : {std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(IsValidFieldValue(bad));
  }
}

}  // namespace
}  // namespace vurn::http
