#include "http/redact.h"

#include <gtest/gtest.h>

namespace vurn::http {
namespace {

TEST(RedactedAddressTest, MasksThePasswordOfAnyAddressText) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"http://user:pw@host/x.yml", "http://user:xxxxx@host/x.yml"},
      {"HTTPS://u:p:q@h:8443", "HTTPS://u:xxxxx@h:8443"},
      {"https://u:p@w@h/a@b", "https://u:xxxxx@h/a@b"},  // the last "@" of the authority
      {"//u:pw@h/x.yml", "//u:xxxxx@h/x.yml"},
      {"u:pw@h/x.yml", "u:xxxxx@h/x.yml"},
      {"http://u:pw@h/%zz.yml", "http://u:xxxxx@h/%zz.yml"},  // not a valid URL
      {"http://u:@h/", "http://u:xxxxx@h/"},
      {"vurn-u:pw@h.example%2Fp.json", "vurn-u:xxxxx@h.example%2Fp.json"},  // a store's name
      // A user alone is often a token: blanked as a password is.
      {"http://user@host/x.yml", "http://xxxxx@host/x.yml"},
      {"http://TOKEN@h/", "http://xxxxx@h/"},
      {"//TOKEN@h/", "//xxxxx@h/"},
      // A password holding "/", "?" or "#" makes no URL: all up to the last
      // "@" goes, and what follows the host is masked as a query.
      {"http://u:p/ss@h/x.yml", "http://u:xxxxx@h/x.yml"},
      {"http://u:p?ss@h/x.yml", "http://u:xxxxx@h/x.yml"},
      {"http://u:p#ss@h/x.yml?token=T", "http://u:xxxxx@h/x.yml?token="},
      {"http://u:p/s#s?s@h:1/a@b", "http://u:xxxxx@b"},
      {"http://h:8x/a?key=K", "http://h:8x/a?key="},  // no URL, no "@"
      {"http://h:99999/?x:y@z&sig=S6/x.yml", "http://h:xxxxx@z&sig="},
      // No password: unchanged.
      {"user@host/x.yml", "user@host/x.yml"},
      {"https://h.example:8443/a:b@c", "https://h.example:8443/a:b@c"},
      {"http://h/?u=a:b@c", "http://h/?u=a:b@c"},
      {"opts.yml", "opts.yml"},
      {"x:1@y", "x:xxxxx@y"},
      // Secret query values of an address go, the rest stays.
      {"http://u:pw@h/x.yml?token=TOK&a=1#f?sk=2", "http://u:xxxxx@h/x.yml?token=&a=1#f?sk="},
      {"https://h/x.yml?a=1&Secret=s", "https://h/x.yml?a=1&Secret="},
      {"//h?password=p", "//h?password="},
      {"https://h/x.yml#a?token=t", "https://h/x.yml#a?token="},
      {"https://h/cb#access_token=T&state=s", "https://h/cb#access_token=&state=s"},
      {"https://h/x?a=1;sig=S;b=2", "https://h/x?a=1;sig=;b=2"},
      {"dir/x.yml?token=TOK", "dir/x.yml?token=TOK"},  // a file name
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactedAddress(c.text), c.want) << c.text;
}

// Query names are blanked on their words; members of dumps keep the narrow
// rule, so the same name may differ between the two.
TEST(SecretNameTest, QueryNamesAndTheirWords) {
  struct Case {
    const char* name;
    bool query;
    bool member;
  } cases[] = {
      {"token", true, true},
      {"access_token", true, true},
      {"Secret", true, true},
      {"sk", true, true},
      {"new_password", true, true},
      {"signature", true, false},
      {"sig", true, false},
      {"X-Amz-Signature", true, false},
      {"x-amz-credential", true, false},
      {"X-Amz-Date", false, false},
      {"api_key", true, false},
      {"apikey", true, false},
      {"APIKEY", true, false},
      {"apiKey", true, false},
      {"key", true, false},
      {"KEY", true, false},
      {"access_key", true, false},
      {"accessKey", true, false},
      {"key2Id", true, false},
      {"key1", true, false},
      {"sig2", true, false},
      {"2sig", true, false},
      {"key.a", true, false},
      {"key[]", true, false},
      {"api+key", true, false},
      {"api key", true, false},
      {"authorization", true, false},
      {"Authorization", true, false},
      {"pass", true, false},
      {"db_pass", true, false},
      {"bearer", true, false},
      {"X-Bearer", true, false},
      {"accesskey", true, false},
      {"privatekey", true, false},
      {"secretkey", true, true},
      {"passphrase", true, false},
      {"jwt", true, false},
      {"session", true, false},
      {"X-Session-Id", true, false},
      {"otp", true, false},
      {"hmac", true, false},
      {"task", false, false},
      {"code", false, false},
      {"sessions", false, false},
      {"passport", false, false},
      {"bypass", false, false},
      {"bearers", false, false},
      {"k3y", false, false},
      {"auth", true, false},
      {"passwd", true, false},
      {"pwd", true, false},
      {"credential", true, false},
      {"app-sk", true, false},
      // Words, not parts of words.
      {"monkey", false, false},
      {"keys", false, false},
      {"keyboard", false, false},
      {"author", false, false},
      {"oauth", false, false},
      {"signed", false, false},
      {"skip", false, false},
      {"pwdx", false, false},
      {"Monkey-Bar", false, false},
      {"page", false, false},
      {"", false, false},
      {"-_", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSecretQueryName(c.name), c.query) << c.name;
    EXPECT_EQ(IsSecretName(c.name), c.member) << c.name;
  }
}

TEST(MaskQueryTest, BlanksSecretValuesInEveryForm) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"https://b.example/o?X-Amz-Credential=AKIA%2F1&X-Amz-Signature=abc&x=1",
       "https://b.example/o?X-Amz-Credential=&X-Amz-Signature=&x=1"},
      {"http://h/?api%5Fkey=K&monkey=m", "http://h/?api%5Fkey=&monkey=m"},  // the decoded name
      {"http://h/?sig=S&sig=T&key", "http://h/?sig=&sig=&key"},
      {"http://h/?api+key=K&api%20key=L&key.a=M&key%5B%5D=N&sig2=O&key1=P",
       "http://h/?api+key=&api%20key=&key.a=&key%5B%5D=&sig2=&key1="},
      {"http://h/?a=1;token=T;b=2&pass=P", "http://h/?a=1;token=;b=2&pass="},
      {"http://TOKEN@h/?bearer=B", "http://xxxxx@h/?bearer="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedactedAddress(c.text), c.want) << c.text;
    auto url = ParseUrl(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(RedactedUrl(*url), c.want) << c.text;
  }
}

// The texts of failed parses, whatever they hold.
TEST(RedactedUnparsedUrlTest, MasksFromTheFirstColonToTheLastAt) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"http://u:p/w@h/", "http://u:xxxxx@h/"},
      {"http://u:p@w@h:1/x?token=T#sk=S", "http://u:xxxxx@h:1/x?token=#sk="},
      {"http://TOKEN@h/", "http://xxxxx@h/"},
      {"http://h:1/a@b", "http://h:xxxxx@b"},  // no telling a port from a password
      {"http://h/x?token=T", "http://h/x?token="},
      // The cut took the query's "?": the pairs after the "@" are still one.
      {"http://h:99999/?x:y@z&sig=S6/x.yml", "http://h:xxxxx@z&sig="},
      {"http://u:p?a=1@h/x&token=T;b=2", "http://u:xxxxx@h/x&token=;b=2"},
      {"http://h:1/a@b&token=T", "http://h:xxxxx@b&token="},
      // A lone user before the colon: masked with the rest, so that the
      // text, once masked, parses as nothing left to mask.
      {"https://u\xc9@w/:x@h.\x01le:8t@==A", "https://xxxxx@==A"},
      {"http://a@b:c@h/", "http://xxxxx@h/"},
      {"u:p@h", "u:p@h"},  // no "//"
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactedUnparsedUrl(c.text), c.want) << c.text;
}

// Masking what is already masked changes nothing, whichever rule the text
// falls under, parsed or not; the first row is a fuzzer's input.
TEST(RedactedAddressTest, MaskingIsIdempotent) {
  const std::string cases[] = {
      std::string("htKtpS://h.tst/{\"url.{-\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff?\xff\xff"
                  "sig=\xff\xff\xff\xff\xff\xff\xffH\xff\xff\xff\xc0\xfb\xff\xffpS://h.test/{\xff"
                  "\xff\x00\x00\x00\x00\x00\x00\x00\nyy\n\nttps:@//uyyyyyy",
                  97),
      "http://h:99999/?x:y@z&sig=S6/x.yml",
  };
  for (const std::string& c : cases) {
    const std::string once = RedactedAddress(c);
    EXPECT_EQ(RedactedAddress(once), once) << c;
    const std::string unparsed = RedactedUnparsedUrl(c);
    EXPECT_EQ(RedactedUnparsedUrl(unparsed), unparsed) << c;
  }
}

TEST(RedactedArgumentTest, MasksAddressesWithOrWithoutScheme) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"127.0.0.1:8080/x?token=T&key=K&a=1", "127.0.0.1:8080/x?token=&key=&a=1"},
      {"http://u:pw@h/x?sig=S", "http://u:xxxxx@h/x?sig="},
      {"u:pw@h/x?pwd=P", "u:xxxxx@h/x?pwd="},
      {"plain text", "plain text"},
      {"web", "web"},
      {"x.yml?u=a:b@c", "x.yml?u=a:b@c"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactedArgument(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace vurn::http
