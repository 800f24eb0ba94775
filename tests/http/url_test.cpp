/*
 * Checks how a URL text is split into pieces and put back together, which texts and hosts are
 * refused, and what a parse error shows. The tests mostly walk tables, one input a row, and
 * compare whole texts, so new wording in an error breaks a row.
 */
#include "http/url.h"

#include <gtest/gtest.h>

namespace vurn::http {
namespace {

TEST(UrlTest, ParsesThePiecesAsWritten) {
  struct Case {
    const char* text;
    const char* host;
    const char* port;
    const char* raw_path;
    const char* path;
    const char* raw_query;
    const char* host_port;
    const char* request_uri;
  };
  // The host keeps its case and its brackets, while user info and fragment turn up in none of
  // these pieces. An empty path stays empty, yet RequestUri gives "/" for it; a bare "?" leaves no
  // trace.
  const Case cases[] = {
      {"http://127.0.0.1:8080/a/../b%20c?x=1&y=%2F", "127.0.0.1", "8080", "/a/../b%20c",
       "/a/../b c", "x=1&y=%2F", "127.0.0.1:8080", "/a/../b%20c?x=1&y=%2F"},
      {"https://Api.Example:443", "Api.Example", "443", "", "", "", "Api.Example:443", "/"},
      {"HTTPS://h/p?", "h", "", "/p", "/p", "", "h", "/p"},
      {"http://[::1]:9/x#frag", "[::1]", "9", "/x", "/x", "", "[::1]:9", "/x"},
      {"http://user:pw@h/", "h", "", "/", "/", "", "h", "/"},
  };
  for (const auto& c : cases) {
    auto u = ParseUrl(c.text);
    ASSERT_TRUE(u) << c.text << ": " << ErrText(u.error());
    EXPECT_EQ(u->host, c.host) << c.text;
    EXPECT_EQ(u->port, c.port) << c.text;
    EXPECT_EQ(u->raw_path, c.raw_path) << c.text;
    EXPECT_EQ(u->path, c.path) << c.text;
    EXPECT_EQ(u->raw_query, c.raw_query) << c.text;
    EXPECT_EQ(u->HostPort(), c.host_port) << c.text;
    EXPECT_EQ(u->RequestUri(), c.request_uri) << c.text;
  }
  auto v6 = ParseUrl("https://[::1]/");
  EXPECT_EQ(v6->Hostname(), "::1");
  EXPECT_EQ(v6->PortOrDefault(), 443);
  EXPECT_EQ(ParseUrl("http://h/")->PortOrDefault(), 80);
  EXPECT_EQ(ParseUrl("http://h:08080/")->PortOrDefault(), 8080);
  // A port set by hand that is no number falls back as none does.
  Url by_hand = *ParseUrl("https://h/");
  by_hand.port = "-1";
  EXPECT_EQ(by_hand.PortOrDefault(), 443);
  // A number, but above 65535, the highest port, so it falls back to the scheme's 443 too.
  by_hand.port = "99999";
  EXPECT_EQ(by_hand.PortOrDefault(), 443);
}

TEST(UrlTest, RefusesMalformedUrls) {
  for (const char* text : {"", "no-scheme", "http://", "http://h:99999/", "http://h:x/",
                           "http://h:+80/", "http://h:-80/", "http://h:0x50/", "http://h/a b",
                           "http://h/%zz", "http://h/\n", "http://[::1/", "http://h/%4"}) {
    EXPECT_FALSE(ParseUrl(text)) << text;
  }
}

// A URL that does not parse may hold a password that made it fail.
TEST(UrlTest, ParseErrorsShowNoPassword) {
  struct Case {
    const char* text;
    const char* want;
  };
  // A '/', '#' or '?' ends the authority early: "u:pa" then reads as host and port, and "pa" is no
  // port. The message still hides all that stands between the colon and the '@'.
  const Case cases[] = {
      {"http://u:pa/ss@h/", "parse \"http://u:xxxxx@h/\": invalid port"},
      {"http://u:pa#ss@h/", "parse \"http://u:xxxxx@h/\": invalid port"},
      {"http://u:pa?ss@h/", "parse \"http://u:xxxxx@h/\": invalid port"},
      {"http://u:pass@h/%zz", "parse \"http://u:xxxxx@h/%zz\": invalid URL escape \"%zz\""},
      {"http://h:x/", "parse \"http://h:x/\": invalid port"},
  };
  for (const Case& c : cases) {
    auto u = ParseUrl(c.text);
    ASSERT_FALSE(u) << c.text;
    EXPECT_EQ(ErrText(u.error()), c.want) << c.text;
  }
}

TEST(UrlTest, HostsThatReadAsNumbers) {
  struct Case {
    const char* host;
    bool refused;
  };
  const Case cases[] = {
      {"010.1.2.3", true},       {"1.2.3", true},       {"0x7f.1", true},
      {"1.2.3.4.5", true},       {"0x7f", true},        {"2130706433", true},
      {"a.0X1", true},           {"name.08", true},     {"1.2.3.4.", true},
      {"127.0.0.1", false},      {"api.test", false},   {"a1.b2", false},
      {"x.1a", false},           {"::1", false},        {"::ffff:1.2.3.4", false},
      {"fe80::1%eth0.5", false}, {"localhost.", false}, {"", false},
  };
  for (const Case& c : cases) {
    Err e = CheckDialHost(c.host);
    EXPECT_EQ(e != nullptr, c.refused) << c.host;
    if (e) {
      EXPECT_EQ(ErrText(e), std::string("invalid host \"") + c.host + "\"");
    }
  }
}

TEST(UrlTest, ResolvesReferences) {
  auto base = ParseUrl("https://h:1/a/b/c?q=1");
  ASSERT_TRUE(base);
  struct Case {
    const char* ref;
    const char* want;
  };
  // The base path is /a/b/c: "d" replaces the c, "../d" climbs past b as well. "?n=2" changes only
  // the query, and "//other/p" keeps only the scheme.
  const Case cases[] = {
      {"d", "https://h:1/a/b/d"},         {"../d?x", "https://h:1/a/d?x"},
      {"/x/./y/../z", "https://h:1/x/z"}, {"?n=2", "https://h:1/a/b/c?n=2"},
      {"//other/p", "https://other/p"},   {"http://else:2/p?q", "http://else:2/p?q"},
      {"", "https://h:1/a/b/c?q=1"},
  };
  for (const auto& c : cases) {
    auto u = ResolveReference(*base, c.ref);
    ASSERT_TRUE(u) << c.ref;
    EXPECT_EQ(u->String(), c.want) << c.ref;
  }
}

TEST(UrlTest, Escapes) {
  EXPECT_EQ(EscapeForm("a b&c~"), "a+b%26c~");
  // A plus stays a plus in a path; only form text writes a space that way.
  EXPECT_EQ(*PathUnescape("a%2Fb+c"), "a/b+c");
}

}  // namespace
}  // namespace vurn::http
