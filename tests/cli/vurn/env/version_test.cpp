/*
 * Checks how version text is parsed into a three-number CliVersion, printed back and put in order.
 */
#include "cli/vurn/env/version.h"

#include <gtest/gtest.h>

namespace vurn {
namespace {

TEST(CliVersionTest, Parse) {
  struct Case {
    std::string text;
    bool ok;
    CliVersion want;
  };
  const Case cases[] = {
      {"0.5.7", true, {0, 5, 7}},
      {" 0.5.7\n", true, {0, 5, 7}},
      {"1.2", true, {1, 2, 0}},
      {"2", true, {2, 0, 0}},
      {"1.2.3.4", true, {1, 2, 3}},
      {"-1.0.0", true, {-1, 0, 0}},
      {"+3.1.0", true, {3, 1, 0}},
      {"", false, {}},
      {"1..2", false, {}},
      {"1.2.x", false, {}},
      {"1.2.3.x", false, {}},
      {"1. 2", false, {}},
      {"9223372036854775808", false, {}},
  };
  for (const auto& c : cases) {
    auto got = ParseCliVersion(c.text);
    EXPECT_EQ(got.has_value(), c.ok) << "'" << c.text << "'";
    if (got && c.ok) {
      EXPECT_EQ(*got, c.want) << "'" << c.text << "'";
    }
  }
  EXPECT_EQ(ParseCliVersion("1.2.x").error()->Text(), "invalid number \"x\"");
}

TEST(CliVersionTest, StringAndOrder) {
  EXPECT_EQ((CliVersion{10, 0, 1}).String(), "10.0.1");
  EXPECT_EQ(CliVersion{}.String(), "0.0.0");
  const CliVersion v056{0, 5, 6};
  for (CliVersion newer : {CliVersion{0, 5, 7}, {0, 6, 0}, {1, 0, 0}, {0, 5, 10}}) {
    EXPECT_TRUE(v056.LessThan(newer)) << newer.String();
    EXPECT_FALSE(newer.LessThan(v056)) << newer.String();
  }
  // Parts compare as numbers from the left, so 0.10.0 is newer than 0.9.9, which comparing the
  // text would get backwards.
  EXPECT_FALSE((CliVersion{0, 10, 0}).LessThan({0, 9, 9}));
  EXPECT_FALSE(v056.LessThan(v056));
}

}  // namespace
}  // namespace vurn
