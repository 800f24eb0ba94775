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
      // No password: unchanged.
      {"http://user@host/x.yml", "http://user@host/x.yml"},
      {"https://h.example:8443/a:b@c", "https://h.example:8443/a:b@c"},
      {"http://h/?u=a:b@c", "http://h/?u=a:b@c"},
      {"opts.yml", "opts.yml"},
      {"x:1@y", "x:xxxxx@y"},
      // Secret query values of an address go, the rest stays.
      {"http://u:pw@h/x.yml?token=TOK&a=1#f?sk=2", "http://u:xxxxx@h/x.yml?token=&a=1#f?sk=2"},
      {"https://h/x.yml?a=1&Secret=s", "https://h/x.yml?a=1&Secret="},
      {"//h?password=p", "//h?password="},
      {"https://h/x.yml#a?token=t", "https://h/x.yml#a?token=t"},
      {"dir/x.yml?token=TOK", "dir/x.yml?token=TOK"},  // a file name
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactedAddress(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace vurn::http
