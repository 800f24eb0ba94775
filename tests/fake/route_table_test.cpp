/*
 * Checks the path decoding and the choice of routes by tables of cases. Each route test adds its
 * rows in a fixed order and names the expected route by its index, so a row put in the middle
 * shifts the numbers after it. ExpectFinds sends each path through PathSegments and Find, the two
 * steps a raw path needs, and compares the index, the bound parameters and the other_method flag.
 * The tables cover literals against parameters, spans, and optional segments in turn.
 */
#include "fake/route_table.h"

#include <gtest/gtest.h>

#include <span>

namespace vurn::fake {
namespace {

// The rows that stay unchanged are a lone "%", an escape cut short, non-hex digits, and "+", which
// is not read as a blank. In "%41%" the first escape is decoded and the last "%" kept.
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
  // A trailing slash leaves an empty last segment, which is why "/v3/stacks/" and "/v3/stacks" are
  // different paths to the table.
  EXPECT_EQ(PathSegments("/v3/stacks/"), (std::vector<std::string>{"v3", "stacks", ""}));
  EXPECT_EQ(PathSegments("/"), (std::vector<std::string>{""}));
}

// One lookup and its whole result. For a path that matches nothing, params stays empty, and
// other_method is true only if the path fits a route of another method.
struct FindCase {
  const char* method;
  const char* path;
  int want;  // -1: none
  std::map<std::string, std::string> params;
  bool other_method = false;
};

void ExpectFinds(const RouteTable& table, std::span<const FindCase> cases) {
  for (const FindCase& c : cases) {
    std::string name = std::string(c.method) + " " + c.path;
    RouteTable::Match m = table.Find(c.method, PathSegments(c.path));
    if (c.want < 0) {
      EXPECT_FALSE(m.index.has_value()) << name;
    } else {
      // A failed assertion leaves this helper, not the test that called it, so the remaining cases
      // of the table are skipped.
      ASSERT_TRUE(m.index.has_value()) << name;
      EXPECT_EQ(*m.index, static_cast<size_t>(c.want)) << name;
    }
    // Compared for misses too: a lookup without a route must bind nothing.
    EXPECT_EQ(m.params, c.params) << name;
    EXPECT_EQ(m.other_method, c.other_method) << name;
  }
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
  // The rows are all distinct, so each gets its position as its index, the number beside it.
  for (const auto& row : rows) table.Add(row[0], row[1]);

  // For "/v3/stacks/default/services/web/inspect", row 4 ranks 2,2,1,2,2,2 and row 5 ranks
  // 2,2,2,2,1,2. The third entry decides for row 5, although both have five literals. For MKCOL
  // the two dav rows rank alike segment by segment, and the exact method decides.
  const FindCase cases[] = {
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
  ExpectFinds(table, cases);
}

// "{name...}" spans any number of segments, none included, wherever it stands.
TEST(RouteTableTest, SpanParameters) {
  RouteTable table;
  const char* rows[][2] = {
      {"GET", "/v3/containers/{ip}/webdav/files/{path...}"},  // 0
      {"GET", "/v3/containers/{ip}/webdav/files/etc/hosts"},  // 1
      {"GET", "/v3/containers/{ip}/webdav/files/{dir}"},      // 2
      {"GET", "/api/{repo...}/tags"},                         // 3
      {"GET", "/api/{repo...}/repo/{reference}"},             // 4
      {"GET", "/api/library/{name}/tags"},                    // 5
      {"*", "/any/{rest...}"},                                // 6
      {"GET", "/any/{rest...}"},                              // 7
      {"GET", "/two/{a...}/x/{b...}"},                        // 8
      {"GET", "/two/x"},                                      // 9
  };
  // Rows 0 to 2 share a prefix, so the same path can fit a span, a single parameter and literals.
  // Rows 3 to 5 put the span in the middle, where what follows it must still match.
  for (const auto& row : rows) table.Add(row[0], row[1]);

  // On "/api/library/web/tags" row 3 ranks 2,0,0,2 and row 5 ranks 2,2,1,2, so the second entry
  // decides. On "/any" both spans take nothing and rank alike, which leaves the exact GET of row 7
  // to win over "*". "/api/a/repo/" finds nothing because its last segment is empty and
  // "{reference}" needs text.
  const FindCase cases[] = {
      {"GET", "/v3/containers/10.0.0.1/webdav/files", 0, {{"ip", "10.0.0.1"}, {"path", ""}}},
      {"GET",
       "/v3/containers/10.0.0.1/webdav/files/a/b/c.txt",
       0,
       {{"ip", "10.0.0.1"}, {"path", "a/b/c.txt"}}},
      {"GET",
       "/v3/containers/10.0.0.1/webdav/files/a%23b",
       2,
       {{"ip", "10.0.0.1"}, {"dir", "a#b"}}},
      // A literal wins over both parameters, "{name}" over "{name...}".
      {"GET", "/v3/containers/10.0.0.1/webdav/files/etc/hosts", 1, {{"ip", "10.0.0.1"}}},
      {"GET",
       "/v3/containers/10.0.0.1/webdav/files/etc/passwd",
       0,
       {{"ip", "10.0.0.1"}, {"path", "etc/passwd"}}},
      {"GET", "/v3/containers//webdav/files/x", -1, {}},  // "{ip}" stays non-empty
      {"GET", "/api/alice/web/tags", 3, {{"repo", "alice/web"}}},
      {"GET", "/api/tags", 3, {{"repo", ""}}},
      {"GET", "/api/library/web/tags", 5, {{"name", "web"}}},
      {"GET", "/api/a/b/c/repo/v1", 4, {{"repo", "a/b/c"}, {"reference", "v1"}}},
      {"GET", "/api/a/repo/", -1, {}},
      {"PUT", "/api/a/tags", -1, {}, true},
      {"GET", "/any", 7, {{"rest", ""}}},
      {"DELETE", "/any/x/y", 6, {{"rest", "x/y"}}},
      // The first literal decides between the ways one template matches.
      {"GET", "/two/x/x", 8, {{"a", ""}, {"b", "x"}}},
      {"GET", "/two/p/x/q/r", 8, {{"a", "p"}, {"b", "q/r"}}},
      {"GET", "/two/x", 9, {}},  // fewer spans win a tie
      {"GET", "/two/p/q", -1, {}},
  };
  ExpectFinds(table, cases);
}

TEST(RouteTableTest, OptionalSegmentMatchesTheEmptyOne) {
  RouteTable table;
  // An empty stack is written as two slashes in a row, which PathSegments turns into an empty
  // segment between "stacks" and "services".
  table.Add("GET", "/v3/alert/stacks/{stack?}/services/{service}");      // 0
  table.Add("GET", "/v3/alert/stacks/default/services/{service}");       // 1
  table.Add("GET", "/v3/alert/stacks/{stack?}/services/{service}/all");  // 2
  // The default stack fits rows 0 and 1, and row 1 wins with its literal.
  // "/v3/alert/stacks/services/web" has five segments where the shortest row needs six. With "a/b"
  // the path has seven, as many as row 2, but "b" stands where "services" must be.
  const FindCase cases[] = {
      {"GET", "/v3/alert/stacks//services/front", 0, {{"stack", ""}, {"service", "front"}}},
      {"GET", "/v3/alert/stacks/shop/services/cart", 0, {{"stack", "shop"}, {"service", "cart"}}},
      {"GET", "/v3/alert/stacks/a%2Fb/services/c", 0, {{"stack", "a/b"}, {"service", "c"}}},
      {"GET", "/v3/alert/stacks/default/services/web", 1, {{"service", "web"}}},
      {"GET", "/v3/alert/stacks//services/web/all", 2, {{"stack", ""}, {"service", "web"}}},
      // One segment, never none and never two.
      {"GET", "/v3/alert/stacks/services/web", -1, {}},
      {"GET", "/v3/alert/stacks/a/b/services/web", -1, {}},
      {"GET", "/v3/alert/stacks/x/services/", -1, {}},  // "{service}" stays non-empty
  };
  ExpectFinds(table, cases);
}

TEST(RouteTableTest, AddingTheSameRouteKeepsItsIndex) {
  RouteTable table;
  EXPECT_EQ(table.Add("GET", "/a/{x}"), 0u);
  EXPECT_EQ(table.Add("GET", "/b"), 1u);
  // The repeat must give the old index and add nothing; the next new route getting 2, not 3,
  // confirms it.
  EXPECT_EQ(table.Add("GET", "/a/{x}"), 0u);
  // The same template under another method is a route of its own.
  EXPECT_EQ(table.Add("PUT", "/a/{x}"), 2u);
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(table.Name(2), "PUT /a/{x}");
}

}  // namespace
}  // namespace vurn::fake
