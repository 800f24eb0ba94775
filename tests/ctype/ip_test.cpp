#include "ctype/ip.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vurn::ctype {
namespace {

using namespace std::string_view_literals;

// "none", else the family as written ("mapped" for IPv6 that maps IPv4), the
// canonical text and the zone.
std::string Show(std::string_view text, IpRules rules) {
  auto ip = ParseIp(text, rules);
  if (!ip) return "none";
  std::string out = ip->v4 ? "v4 " : ip->Is4() ? "mapped " : "v6 ";
  out += IpText(*ip);
  if (!ip->zone.empty()) out += "%" + std::string(ip->zone);
  return out;
}

TEST(IpTest, FormsUnderEachRule) {
  struct Case {
    std::string_view text;
    const char* strict;  // IpRules{}
    const char* zone;    // IpRules{.zone = true}
    const char* hosts;   // IpRules{.zone = true, .leading_zeros = true}
  };
  const Case cases[] = {
      // IPv4
      {"10.0.0.5", "v4 10.0.0.5", "v4 10.0.0.5", "v4 10.0.0.5"},
      {"0.0.0.0", "v4 0.0.0.0", "v4 0.0.0.0", "v4 0.0.0.0"},
      {"255.255.255.255", "v4 255.255.255.255", "v4 255.255.255.255", "v4 255.255.255.255"},
      {"256.1.1.1", "none", "none", "none"},
      {"1.2.3", "none", "none", "none"},
      {"1.2.3.4.5", "none", "none", "none"},
      {"1..2.3", "none", "none", "none"},
      // leading zeros
      {"010.0.0.1", "none", "none", "v4 10.0.0.1"},
      {"1.2.3.00", "none", "none", "v4 1.2.3.0"},
      {"0000000255.0.0.1", "none", "none", "v4 255.0.0.1"},
      {"00001::", "none", "none", "v6 1::"},
      {"0ffff::", "none", "none", "v6 ffff::"},
      {"12345::", "none", "none", "none"},
      // IPv6 and its canonical text
      {"::", "v6 ::", "v6 ::", "v6 ::"},
      {"::1", "v6 ::1", "v6 ::1", "v6 ::1"},
      {"FE80::0:1", "v6 fe80::1", "v6 fe80::1", "v6 fe80::1"},
      {"1:0:0:2:0:0:0:3", "v6 1:0:0:2::3", "v6 1:0:0:2::3", "v6 1:0:0:2::3"},
      {"1:0:0:2:0:0:3:4", "v6 1::2:0:0:3:4", "v6 1::2:0:0:3:4", "v6 1::2:0:0:3:4"},
      {"1:2:3:4:5:6:7:0", "v6 1:2:3:4:5:6:7:0", "v6 1:2:3:4:5:6:7:0", "v6 1:2:3:4:5:6:7:0"},
      {"1:2:3:4:5:6:7::", "v6 1:2:3:4:5:6:7:0", "v6 1:2:3:4:5:6:7:0", "v6 1:2:3:4:5:6:7:0"},
      {"1:2:3:4:5:6:7:8:9", "none", "none", "none"},
      {"1::2:3:4:5:6:7:8", "none", "none", "none"},
      {"1::2::3", "none", "none", "none"},
      {":::", "none", "none", "none"},
      {"1:", "none", "none", "none"},
      {":1", "none", "none", "none"},
      {"[::1]", "none", "none", "none"},
      // zones: only after IPv6, possibly empty, otherwise unchecked
      {"fe80::1%eth0", "none", "v6 fe80::1%eth0", "v6 fe80::1%eth0"},
      {"fe80::1%", "none", "v6 fe80::1", "v6 fe80::1"},
      {"fe80::1%a%b", "none", "v6 fe80::1%a%b", "v6 fe80::1%a%b"},
      {"1.2.3.4%eth0", "none", "none", "none"},
      {"%eth0", "none", "none", "none"},
      // IPv4 inside IPv6
      {"::ffff:10.0.0.5", "mapped 10.0.0.5", "mapped 10.0.0.5", "mapped 10.0.0.5"},
      {"::FFFF:a00:5", "mapped 10.0.0.5", "mapped 10.0.0.5", "mapped 10.0.0.5"},
      {"::ffff:010.0.0.1", "none", "none", "mapped 10.0.0.1"},
      {"::ffff:10.0.0.5%eth0", "none", "mapped 10.0.0.5%eth0", "mapped 10.0.0.5%eth0"},
      {"::10.0.0.5", "v6 ::a00:5", "v6 ::a00:5", "v6 ::a00:5"},
      {"1:2:3:4:5:6:1.2.3.4", "v6 1:2:3:4:5:6:102:304", "v6 1:2:3:4:5:6:102:304",
       "v6 1:2:3:4:5:6:102:304"},
      {"1:2:3:4:5:6:7:1.2.3.4", "none", "none", "none"},
      {"::ffff:1.2.3.4:5", "none", "none", "none"},
      {"1.2.3.4::", "none", "none", "none"},
      // garbage
      {"", "none", "none", "none"},
      {" 1.2.3.4", "none", "none", "none"},
      {"1.2.3.4\0"sv, "none", "none", "none"},
      {"::1\0"sv, "none", "none", "none"},
      {"0x7f.0.0.1", "none", "none", "none"},
      {"g::1", "none", "none", "none"},
      {"-1.2.3.4", "none", "none", "none"},
  };
  for (const Case& c : cases) {
    std::string name(c.text);
    EXPECT_EQ(Show(c.text, {}), c.strict) << "strict: '" << name << "'";
    EXPECT_EQ(Show(c.text, {.zone = true}), c.zone) << "zone: '" << name << "'";
    EXPECT_EQ(Show(c.text, {.zone = true, .leading_zeros = true}), c.hosts)
        << "hosts: '" << name << "'";
  }
}

}  // namespace
}  // namespace vurn::ctype
