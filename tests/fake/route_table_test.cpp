#include "fake/route_table.h"

#include <gtest/gtest.h>

namespace vurn::fake {
namespace {

TEST(PercentDecodeTest, DecodesValidEscapesOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a%23b", "a#b"}, {"a%2fb%2F", "a/b/"}, {"%", "%"},         {"%4", "%4"},
      {"%zz", "%zz"},   {"%41%", "A%"},       {"100%25", "100%"}, {"a+b", "a+b"},
  };
  for (const Case& c : cases) EXPECT_EQ(PercentDecode(c.in), c.out) << c.in;
}

TEST(PathSegmentsTest, EncodedSlashStaysInItsSegment) {
  EXPECT_EQ(PathSegments("/v3/stacks/a%2Fb"), (std::vector<std::string>{"v3", "stacks", "a/b"}));
  EXPECT_EQ(PathSegments("/v3/stacks/"), (std::vector<std::string>{"v3", "stacks", ""}));
  EXPECT_EQ(PathSegments("/"), (std::vector<std::string>{""}));
}

TEST(RouteTableTest, FindsTheBestRoute) {
  RouteTable table;
  const char* rows[][2] = {
      {"GET", "/v3/stacks"},                                     // 0
      {"GET", "/v3/stacks/{stack}"},                             // 1
      {"GET", "/v3/stacks/default"},                             // 2
      {"GET", "/v3/stacks/{stack}/services/{service}/inspect"},  // 3
      {"GET", "/v3/stacks/{stack}/services/web/inspect"},        // 4
      {"GET", "/v3/stacks/default/services/{service}/inspect"},  // 5
      {"*", "/dav/{path}"},                                      // 6
      {"MKCOL", "/dav/{path}"},                                  // 7
      {"DELETE", "/v3/stacks/{stack}"},                          // 8
  };
  for (const auto& row : rows) table.Add(row[0], row[1]);

  struct Case {
    const char* method;
    const char* path;
    int want;  // -1: none
    std::map<std::string, std::string> params;
    bool other_method = false;
  } cases[] = {
      {"GET", "/v3/stacks", 0, {}},
      {"GET", "/v3/stacks/shop", 1, {{"stack", "shop"}}},
      {"GET", "/v3/stacks/default", 2, {}},
      {"GET", "/v3/stacks/a%2Fb", 1, {{"stack", "a/b"}}},
      {"GET", "/v3/stacks/a%23b", 1, {{"stack", "a#b"}}},
      {"GET", "/v3/stacks/shop/services/db/inspect", 3, {{"stack", "shop"}, {"service", "db"}}},
      {"GET", "/v3/stacks/shop/services/web/inspect", 4, {{"stack", "shop"}}},
      // The first segment where the two differ decides: "default" beats {stack}.
      {"GET", "/v3/stacks/default/services/web/inspect", 5, {{"service", "web"}}},
      {"PROPFIND", "/dav/x", 6, {{"path", "x"}}},
      {"MKCOL", "/dav/x", 7, {{"path", "x"}}},
      {"POST", "/v3/stacks", -1, {}, true},
      {"GET", "/v3/stacks/", -1, {}},  // a parameter never matches an empty segment
      {"GET", "/v3/stacks//services/web/inspect", -1, {}},
      {"GET", "/v3/nothing", -1, {}},
      {"GET", "/v3/stacks/shop/services/db", -1, {}},
  };
  for (const Case& c : cases) {
    std::string name = std::string(c.method) + " " + c.path;
    RouteTable::Match m = table.Find(c.method, PathSegments(c.path));
    if (c.want < 0) {
      EXPECT_FALSE(m.index.has_value()) << name;
    } else {
      ASSERT_TRUE(m.index.has_value()) << name;
      EXPECT_EQ(*m.index, static_cast<size_t>(c.want)) << name;
    }
    EXPECT_EQ(m.params, c.params) << name;
    EXPECT_EQ(m.other_method, c.other_method) << name;
  }
}

TEST(RouteTableTest, AddingTheSameRouteKeepsItsIndex) {
  RouteTable table;
  EXPECT_EQ(table.Add("GET", "/a/{x}"), 0u);
  EXPECT_EQ(table.Add("GET", "/b"), 1u);
  EXPECT_EQ(table.Add("GET", "/a/{x}"), 0u);
  EXPECT_EQ(table.Add("PUT", "/a/{x}"), 2u);
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(table.Name(2), "PUT /a/{x}");
}

}  // namespace
}  // namespace vurn::fake
