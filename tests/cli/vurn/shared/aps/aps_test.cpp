/*
 * Table tests for the two steps from an entry's text to a query. ParseApEntry sorts the text into
 * id, IP, domain or service, and QueryOf turns text and kind, with a gate suffix and a domain
 * test, into a mode and a value. The query table takes its kinds from ParseApEntry, so a change
 * there can break both tests.
 */
#include "cli/vurn/shared/aps/aps.h"

#include <gtest/gtest.h>

#include <string>

namespace vurn {
namespace {

TEST(ApsTest, ParseApEntryKinds) {
  struct Case {
    std::string entry;
    ApEntryKind kind;
  };
  // One sign and leading zeros still make an id, as long as the number fits a signed 64-bit
  // integer. "10.0.0" is no full IP address but has dots, so it counts as a domain.
  const Case cases[] = {
      {"42", ApEntryKind::kId},
      {"-3", ApEntryKind::kId},
      {"+7", ApEntryKind::kId},
      {"007", ApEntryKind::kId},
      {"9223372036854775807", ApEntryKind::kId},
      {"9223372036854775808", ApEntryKind::kService},  // too long for 64 bits
      {"+-7", ApEntryKind::kService},
      {"10.0.0.1", ApEntryKind::kIp},
      {"::1", ApEntryKind::kIp},
      {"10.0.0", ApEntryKind::kDomain},
      {"front.beta", ApEntryKind::kDomain},
      {"front", ApEntryKind::kService},
      {"shop/cart", ApEntryKind::kService},
      {"", ApEntryKind::kService},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseApEntry(c.entry), c.kind) << "'" << c.entry << "'";
  }
}

TEST(ApsTest, QueryOfEachKindAndDomainTest) {
  struct Case {
    std::string entry;
    std::string suffix;
    DomainTest test;
    std::string mode, value;
  };
  const std::string s = "gw.kit.test";
  // An id keeps its text and has an empty mode. A service is turned round, "shop/cart" to
  // "cart.shop", with "default" for a lacking stack. In "d41.gw.kit.test.example" the suffix
  // stands in the middle: kContains cuts to "d41", kEndsWith keeps the whole name.
  const Case cases[] = {
      {"007", s, DomainTest::kContains, "", "007"},
      {"+7", s, DomainTest::kContains, "", "+7"},
      {"10.0.0.1", s, DomainTest::kContains, "ip", "10.0.0.1"},
      {"9223372036854775808", s, DomainTest::kContains, "host", "9223372036854775808.default"},
      {"", s, DomainTest::kContains, "host", ".default"},
      {"shop/cart", s, DomainTest::kContains, "host", "cart.shop"},
      {"d41.gw.kit.test", s, DomainTest::kContains, "domain", "d41"},
      {"d41.gw.kit.test", s, DomainTest::kEndsWith, "domain", "d41"},
      {"d41.gw.kit.test", s, DomainTest::kEndsWithNonEmpty, "domain", "d41"},
      {"d41.gw.kit.test.example", s, DomainTest::kContains, "domain", "d41"},
      {"d41.gw.kit.test.example", s, DomainTest::kEndsWith, "domain", "d41.gw.kit.test.example"},
      {"d41.gw.kit.test.example", s, DomainTest::kEndsWithNonEmpty, "domain",
       "d41.gw.kit.test.example"},
      {"shop.example.org", s, DomainTest::kContains, "domain", "shop.example.org"},
      {"shop.example.org", s, DomainTest::kEndsWith, "domain", "shop.example.org"},
      // A region without gates: every domain is cut, but under release-port's test.
      {"shop.example.org", "", DomainTest::kContains, "domain", "shop"},
      {"shop.example.org", "", DomainTest::kEndsWith, "domain", "shop"},
      {"shop.example.org", "", DomainTest::kEndsWithNonEmpty, "domain", "shop.example.org"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.entry + "' suffix '" + c.suffix + "' test " +
                 std::to_string(static_cast<int>(c.test)));
    auto q = QueryOf(c.entry, ParseApEntry(c.entry), c.suffix, c.test);
    ASSERT_TRUE(q) << ErrText(q.error());
    EXPECT_EQ(q->mode, c.mode);
    EXPECT_EQ(q->value, c.value);
  }
  // The kind is passed by hand here; two slashes are refused with an error, not turned into a
  // query.
  auto bad = QueryOf("a/b/c", ApEntryKind::kService, s, DomainTest::kContains);
  ASSERT_FALSE(bad);
  EXPECT_EQ(ErrText(bad.error()), "a/b/c cannot be recognized: bad arguments");
}

}  // namespace
}  // namespace vurn
