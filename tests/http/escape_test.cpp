#include <gtest/gtest.h>

#include "http/url.h"

namespace vurn::http {
namespace {

struct Case {
  const char* name;
  std::string in;
  std::string want;
};

TEST(EscapePathSegmentTest, Table) {
  const Case cases[] = {
      {"ordinary name", "web-1_a.b~c", "web-1_a.b~c"},
      {"ipv4", "10.0.0.2", "10.0.0.2"},
      {"ipv6 keeps its colons", "fe80::1", "fe80::1"},
      {"sub-delims, colon and at stay", "!$&'()*+,;=:@", "!$&'()*+,;=:@"},
      {"slash", "a/b", "a%2Fb"},
      {"query and fragment marks", "a?b#c", "a%3Fb%23c"},
      {"percent itself", "100%", "100%25"},
      {"blank and controls", "a b\t\n", "a%20b%09%0A"},
      {"non-ASCII bytes", "caf\xc3\xa9", "caf%C3%A9"},
      {"brackets and quotes", "[x]\"<>\\^`{|}", "%5Bx%5D%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"dot segment", ".", "%2E"},
      {"dot-dot segment", "..", "%2E%2E"},
      {"dots inside a name stay", "...", "..."},
      {"a traversal attempt", "../admin", "..%2Fadmin"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapePathSegment(c.in), c.want) << c.name;
  }
}

// Every byte survives the trip through the URL parser as one segment: the
// decoded path (what the signature covers) holds the name unchanged.
TEST(EscapePathSegmentTest, EveryByteIsOneSegmentAfterParsing) {
  for (int b = 0; b < 256; ++b) {
    std::string name = "x" + std::string(1, static_cast<char>(b)) + "y";
    auto url = ParseUrl("https://h/v3/stacks/" + EscapePathSegment(name) + "/inspect");
    ASSERT_TRUE(url) << "byte " << b << ": " << ErrText(url.error());
    EXPECT_EQ(url->path, "/v3/stacks/" + name + "/inspect") << "byte " << b;
    EXPECT_TRUE(url->raw_query.empty() && url->fragment.empty()) << "byte " << b;
    EXPECT_EQ(url->raw_path.find('/', 11), url->raw_path.size() - 8) << "byte " << b;
  }
}

TEST(EscapeSlashedNameTest, Table) {
  const Case cases[] = {
      {"one component", "web", "web"},
      {"components keep their slash", "team/web", "team/web"},
      {"colon stays", "team/web:2", "team/web:2"},
      {"each component escaped alone", "a b/c?d/e#f", "a%20b/c%3Fd/e%23f"},
      {"dot components stay names", "../x/.", "%2E%2E/x/%2E"},
      {"empty components stay", "/a//b/", "/a//b/"},
      {"percent in a component", "a%2F/b", "a%252F/b"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeSlashedName(c.in), c.want) << c.name;
  }
}

TEST(EscapeQueryValueTest, Table) {
  const Case cases[] = {
      {"sort order stays", "collectedAtNano:asc", "collectedAtNano:asc"},
      {"slash, question mark, colon, at stay", "a/b?c:d@e", "a/b?c:d@e"},
      {"structure bytes", "a&b=c#d+e%f", "a%26b%3Dc%23d%2Be%25f"},
      {"blank, tab and DEL", "a b\t\x7f", "a%20b%09%7F"},
      {"non-ASCII", "\xe4\xb8\xad", "%E4%B8%AD"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeQueryValue(c.in), c.want) << c.name;
  }
}

TEST(EscapeQueryValueTest, EveryByteStaysInsideItsValue) {
  for (int b = 0; b < 256; ++b) {
    std::string value = "x" + std::string(1, static_cast<char>(b)) + "y";
    auto url = ParseUrl("https://h/p?k=" + EscapeQueryValue(value) + "&n=1");
    ASSERT_TRUE(url) << "byte " << b << ": " << ErrText(url.error());
    EXPECT_TRUE(url->fragment.empty()) << "byte " << b;
    const std::string& q = url->raw_query;
    EXPECT_EQ(q.find('&'), q.rfind('&')) << "byte " << b;
    EXPECT_EQ(q.substr(q.rfind('&')), "&n=1") << "byte " << b;
    auto back = PathUnescape(q.substr(2, q.rfind('&') - 2));
    ASSERT_TRUE(back) << "byte " << b;
    EXPECT_EQ(*back, value) << "byte " << b;
  }
}

}  // namespace
}  // namespace vurn::http
