#include "http/proxy.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "secrets/secrets.h"

namespace vurn::http {
namespace {

TEST(ProxyTest, ChoosesByNoProxyRules) {
  struct Case {
    const char* url;
    const char* no_proxy;
    bool proxied;
  };
  const Case cases[] = {
      {"https://api.test/", "", true},
      {"http://api.test/", "", true},
      {"https://localhost/", "", false},
      {"https://LOCALHOST:8/", "", false},
      {"https://127.0.0.1/", "", false},
      {"https://127.9.9.9/", "", false},
      {"https://[::1]:8443/", "", false},
      {"https://api.test/", "*", false},
      {"https://api.test/", "other.test, api.test", false},
      {"https://a.api.test/", "api.test", false},
      {"https://xapi.test/", "api.test", true},
      {"https://api.test/", ".api.test", true},
      {"https://a.api.test/", ".api.test", false},
      {"https://a.api.test/", "*.api.test", false},
      {"https://API.Test/", "api.TEST", false},
      {"https://api.test:8443/", "api.test:8443", false},
      {"https://api.test/", "api.test:8443", true},
      {"https://api.test/", "api.test:443", false},
      {"https://10.1.2.3/", "10.1.2.3", false},
      {"https://10.1.2.3/", "10.0.0.0/8", false},
      {"https://11.1.2.3/", "10.0.0.0/8", true},
      // A prefix that is no number matches nothing, not every address.
      {"https://11.1.2.3/", "10.0.0.0/", true},
      {"https://11.1.2.3/", "10.0.0.0/+0", true},
      {"https://11.1.2.3/", "10.0.0.0/ 0", true},
      {"https://10.1.2.3/", "10.0.0.0/4294967304", true},
      {"https://11.1.2.3/", "10.0.0.0/-0", true},
      {"https://11.1.2.3/", "10.0.0.0/33", true},
      {"https://10.1.2.3/", "10.0.0.0/33", true},
      // A length past the family's: matching the address itself, it would
      // compare bits beyond the address's bytes.
      {"https://10.0.0.0/", "10.0.0.0/33", true},
      {"https://10.0.0.0/", "10.0.0.0/128", true},
      {"https://[2001:db8::]/", "2001:db8::/129", true},
      {"https://10.1.2.3/", "10.0.0.0/0008", true},
      {"https://11.1.2.3/", "10.0.0.0/00", false},
      {"https://11.1.2.3/", "10.0.0.0/0", false},
      {"https://[2001:db8::1]/", "2001:db8::/129", true},
      {"https://[2001:db8::1]/", "2001:db8::/-0", true},
      {"https://[2001:db8::1]/", "2001:db8::/128", true},
      {"https://[2001:db8::]/", "2001:db8::/128", false},
      {"https://[2001:db8::1]/", "2001:db8::/32", false},
  };
  for (const auto& c : cases) {
    ProxyConfig config{"http://hp:3128", "http://sp:3128", c.no_proxy};
    auto u = ParseUrl(c.url);
    ASSERT_TRUE(u) << c.url;
    auto p = config.ProxyFor(*u);
    ASSERT_TRUE(p) << c.url;
    EXPECT_EQ(p->has_value(), c.proxied) << c.url << " with NO_PROXY=" << c.no_proxy;
  }
}

TEST(ProxyTest, PicksTheVariableOfTheScheme) {
  ProxyConfig config{"http://hp:1", "sp:2", ""};
  EXPECT_EQ((*config.ProxyFor(*ParseUrl("http://a.test/")))->HostPort(), "hp:1");
  auto https = *config.ProxyFor(*ParseUrl("https://a.test/"));
  EXPECT_EQ(https->scheme, "http");
  EXPECT_EQ(https->HostPort(), "sp:2");
  ProxyConfig only_http{"http://hp:1", "", ""};
  EXPECT_FALSE(only_http.ProxyFor(*ParseUrl("https://a.test/"))->has_value());
  ProxyConfig bad{"", "http://a b", ""};
  auto err = bad.ProxyFor(*ParseUrl("https://a.test/"));
  ASSERT_FALSE(err);
  EXPECT_EQ(ErrText(err.error()).find("a b"), std::string::npos);
}

TEST(ProxyTest, UpperCaseVariablesWin) {
  setenv("HTTPS_PROXY", "http://upper:1", 1);
  setenv("https_proxy", "http://lower:2", 1);
  setenv("NO_PROXY", "", 1);
  setenv("no_proxy", "a.test", 1);
  auto config = ProxyConfig::FromEnvironment();
  EXPECT_EQ(config.https_proxy, "http://upper:1");
  EXPECT_EQ(config.no_proxy, "a.test");
  unsetenv("HTTPS_PROXY");
  unsetenv("https_proxy");
  unsetenv("NO_PROXY");
  unsetenv("no_proxy");
}

// What libcurl sends a proxy is known as a secret: a refusing proxy that
// echoes the request's headers shows none of it.
TEST(ProxyTest, TheBasicValueSentToAProxyIsASecret) {
  secrets::ClearForTest();
  setenv("HTTP_PROXY", "http://pu:Pr0xy%2FPass@127.0.0.1:9", 1);
  setenv("HTTPS_PROXY", "http://longuser1@127.0.0.1:9", 1);
  (void)ProxyConfig::FromEnvironment();
  struct Case {
    const char* name;
    const char* text;  // base64 of "pu:Pr0xy/Pass", and of "longuser1:"
    const char* want;
  } cases[] = {
      {"user and password", "Proxy-Authorization: Basic cHU6UHIweHkvUGFzcw==\r\n",
       "Proxy-Authorization: Basic xxxxx\r\n"},
      {"JSON-escaped in an echo", R"({"Proxy-Authorization":"Basic cHU6UHIweHkvUGFzcw=="})",
       R"({"Proxy-Authorization":"Basic xxxxx"})"},
      {"a user alone",
       "Proxy-Authorization: Basic bG9uZ3VzZXIxOg==", "Proxy-Authorization: Basic xxxxx"},
      {"the password itself", "Pr0xy/Pass", "xxxxx"},
  };
  for (const Case& c : cases) EXPECT_EQ(secrets::Scrub(c.text), c.want) << c.name;
  unsetenv("HTTP_PROXY");
  unsetenv("HTTPS_PROXY");
  secrets::ClearForTest();
}

// The function registers each value's secrets once, when the variables
// change, and a later value's as well as the first's.
TEST(ProxyTest, FromEnvironmentRegistersEachValuesSecrets) {
  secrets::ClearForTest();
  ProxyFunc proxy = ProxyFromEnvironment();
  unsetenv("NO_PROXY");
  Url url = *ParseUrl("https://a.test/");
  for (const char* password : {"F1rst%2FPass", "Sec0nd-Pass"}) {
    setenv("HTTPS_PROXY", (std::string("http://pu:") + password + "@p.test:1").c_str(), 1);
    ASSERT_TRUE(proxy(url)) << password;
    ASSERT_TRUE(proxy(url)) << password;
  }
  unsetenv("HTTPS_PROXY");
  EXPECT_EQ(secrets::Scrub("F1rst/Pass Sec0nd-Pass"), "xxxxx xxxxx");
  secrets::ClearForTest();
}

// Each proxy comes with the variable that named it, for messages.
TEST(ProxyTest, FromEnvironmentNamesTheVariable) {
  ProxyFunc proxy = ProxyFromEnvironment();
  struct Case {
    const char* set;
    const char* url;
    const char* from;
  };
  const Case cases[] = {
      {"HTTPS_PROXY", "https://a.test/", "HTTPS_PROXY"},
      {"https_proxy", "https://a.test/", "https_proxy"},
      {"HTTP_PROXY", "http://a.test/", "HTTP_PROXY"},
      {"http_proxy", "http://a.test/", "http_proxy"},
  };
  for (const char* name :
       {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"}) {
    unsetenv(name);
  }
  for (const Case& c : cases) {
    setenv(c.set, "http://p.test:1", 1);
    auto got = proxy(*ParseUrl(c.url));
    unsetenv(c.set);
    ASSERT_TRUE(got && *got) << c.set;
    EXPECT_EQ((*got)->url.host, "p.test") << c.set;
    EXPECT_EQ((*got)->from, c.from) << c.set;
  }
}

// The function remembers its answers per host; a change of the variables
// between two calls must still be seen by the second.
TEST(ProxyTest, FromEnvironmentFollowsChanges) {
  ProxyFunc proxy = ProxyFromEnvironment();
  Url a = *ParseUrl("https://a.test/x");
  Url b = *ParseUrl("https://a.test:8443/x");
  setenv("HTTPS_PROXY", "http://first:1", 1);
  unsetenv("NO_PROXY");
  EXPECT_EQ((*proxy(a))->url.host, "first");
  EXPECT_EQ((*proxy(b))->url.host, "first");
  setenv("NO_PROXY", "a.test:443", 1);
  EXPECT_FALSE(proxy(a)->has_value());
  EXPECT_EQ((*proxy(b))->url.host, "first");
  setenv("HTTPS_PROXY", "http://second:2", 1);
  EXPECT_EQ((*proxy(b))->url.host, "second");
  unsetenv("HTTPS_PROXY");
  unsetenv("NO_PROXY");
  EXPECT_FALSE(proxy(b)->has_value());
}

}  // namespace
}  // namespace vurn::http
