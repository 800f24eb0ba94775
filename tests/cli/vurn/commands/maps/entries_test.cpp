/*
 * Tests the parsers that turn command-line texts about access points, ports, backends, options and
 * ratios into values. Each parser has a table of inputs with the expected values and, where it can
 * explain a refusal, the exact error text, an empty text meaning success. The tables also fix
 * which odd inputs are accepted without an error, which callers have to know because they get a
 * value back and no warning.
 */
#include "cli/vurn/commands/maps/entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vurn {
namespace {

TEST(MapsEntriesTest, ApPortEntries) {
  struct Case {
    std::string arg;
    std::string ap;
    int64_t port;
    std::string error;
  };
  // A missing port and an explicit 0 give the same result, so a caller cannot tell them apart. The
  // range is not checked here: -1 and 70000 pass. More than one colon gives an empty ap and port 0
  // without an error, so callers have to test ap themselves. A number too big for 64 bits is
  // refused.
  const Case cases[] = {
      {"41:8080", "41", 8080, ""},
      {"41", "41", 0, ""},
      {"41:0", "41", 0, ""},
      {"41:-1", "41", -1, ""},
      {"41:70000", "41", 70000, ""},
      {"a:b:c", "", 0, ""},
      {"41:abc", "", 0, "Bad port number specification - abc"},
      {"41:", "", 0, "Bad port number specification - "},
      {"41:99999999999999999999", "", 0, "Bad port number specification - 99999999999999999999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    auto got = ParseApPortEntry(c.arg);
    if (!c.error.empty()) {
      // An ASSERT leaves the whole test, so a failure here also skips the rows that follow.
      ASSERT_FALSE(got);
      EXPECT_EQ(ErrText(got.error()), c.error);
      continue;
    }
    ASSERT_TRUE(got) << ErrText(got.error());
    EXPECT_EQ(got->ap, c.ap);
    EXPECT_EQ(got->port, c.port);
  }
}

TEST(MapsEntriesTest, BackendItems) {
  using B = vurnsdk::ApBackendArgs;
  struct Case {
    std::vector<std::string> items;
    std::vector<B> want;
    std::string error;
  };
  // These rules differ from those of the port specification in the create command: a weight of 0
  // stays 0 and is not replaced by 10000. An empty item still yields an entry, with an empty
  // service name and weight 10000. An item with two @ signs yields an empty service with weight 0
  // and no error.
  const Case cases[] = {
      {{"front@3"}, {{"default", "front", 3}}, ""},
      {{"shop/cart", "", "db"},
       {{"shop", "cart", 10000}, {"default", "", 10000}, {"default", "db", 10000}},
       ""},
      {{"a@b@c"}, {{"default", "", 0}}, ""},
      {{"web@0", "web@-1"}, {{"default", "web", 0}, {"default", "web", -1}}, ""},
      {{"/front"}, {{"default", "front", 10000}}, ""},  // an empty stack is "default" here
      {{"web@x"}, {}, "Bad format of weight specification x"},
      {{"a/b/c"}, {}, "a/b/c cannot be recognized: bad arguments"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items.empty() ? "" : c.items[0]);
    auto got = ParseBackendItems(c.items);
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(ErrText(got.error()), c.error);
      continue;
    }
    ASSERT_TRUE(got) << ErrText(got.error());
    EXPECT_EQ(*got, c.want);
  }
}

TEST(MapsEntriesTest, ProxyOptions) {
  struct Case {
    std::string text;
    // The time is in milliseconds whatever unit was typed, and 0 stands for an option that was not
    // given.
    int64_t fail_ms, max_fails, tries;
    std::optional<std::vector<std::string>> conds;
    std::string error;
  };
  // The unit decides the factor: 500ms is 500 and 3s is 3000. A bare 3 is accepted but leaves the
  // timeout at 0. Fractions such as 1.5ms are refused. Conditions are split at bars, and without
  // that key the list is absent, not empty. Unknown keys are ignored.
  const Case cases[] = {
      {"failTimeout=500ms", 500, 0, 0, std::nullopt, ""},
      {"failTimeout=3s", 3000, 0, 0, std::nullopt, ""},
      {"failTimeout=3", 0, 0, 0, std::nullopt, ""},
      {"retryCondition=error|timeout,maxRetries=2", 0, 0, 2,
       std::vector<std::string>{"error", "timeout"}, ""},
      {"maxFails=5,maxFails=0", 0, 0, 0, std::nullopt, ""},  // the later item wins
      {"color=red", 0, 0, 0, std::nullopt, ""},
      {"failTimeout=xs", 0, 0, 0, std::nullopt, "Bad format of fail timeout specification xs"},
      {"failTimeout=1.5ms", 0, 0, 0, std::nullopt,
       "Bad format of fail timeout specification 1.5ms"},
      {"maxFails", 0, 0, 0, std::nullopt, "Bad format of option, should be key=value: maxFails"},
      {"maxFails=a", 0, 0, 0, std::nullopt, "Bad format of max fails: a"},
      {"maxRetries=a", 0, 0, 0, std::nullopt, "Bad format of max retries: a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parseApProxyOptions(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(ErrText(got.error()), c.error);
      continue;
    }
    ASSERT_TRUE(got) << ErrText(got.error());
    EXPECT_EQ(got->FailTimeoutMS, c.fail_ms);
    EXPECT_EQ(got->MaxFails, c.max_fails);
    EXPECT_EQ(got->NextUpstreamTries, c.tries);
    EXPECT_EQ(got->NextUpstreamCond, c.conds);
  }
}

TEST(MapsEntriesTest, HealthCheckOptions) {
  using Codes = std::optional<std::vector<int64_t>>;
  struct Case {
    std::string text;
    std::string path;
    Codes codes;
    std::string error;
  };
  // Codes come back sorted and without duplicates, and 200 is added whenever okCode is given: 500
  // followed by 404 ends as 200 and 404, because the later item replaces the earlier one. Without
  // okCode the list stays absent and 200 is not added.
  const Case cases[] = {
      {"okCode=404|200|404", "", std::vector<int64_t>{200, 404}, ""},
      {"okCode=500,okCode=404", "", std::vector<int64_t>{200, 404}, ""},
      {"path=/a,path=/ping", "/ping", std::nullopt, ""},
      {"okCode=x", "", std::nullopt, "Bad format of OK code, should be integer"},
      {"path", "", std::nullopt, "Bad format of option, should be key=value: path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parseHCOpts(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(ErrText(got.error()), c.error);
      continue;
    }
    ASSERT_TRUE(got) << ErrText(got.error());
    EXPECT_EQ(got->Path, c.path);
    EXPECT_EQ(got->HttpOkCodes, c.codes);
    // Giving options does not switch the check on; the parser leaves that flag false.
    EXPECT_FALSE(got->Enabled);
  }
}

TEST(MapsEntriesTest, ListenPortsAndRanges) {
  struct Case {
    std::string text;
    std::optional<int64_t> port;
    std::optional<std::pair<int64_t, int64_t>> range;
  };
  // Each text goes to both parsers, so the table also shows that a single port is not taken for a
  // range, nor a range for a port. Ports run from 1 to 65535, and a plus sign is allowed. A range
  // needs both ends within these limits and the first strictly below the second, so 80-80 is
  // refused.
  const Case cases[] = {
      {"1", 1, std::nullopt},
      {"65535", 65535, std::nullopt},
      {"+80", 80, std::nullopt},
      {"0", std::nullopt, std::nullopt},
      {"65536", std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"8000-8100", std::nullopt, std::pair<int64_t, int64_t>{8000, 8100}},
      {"1-65535", std::nullopt, std::pair<int64_t, int64_t>{1, 65535}},
      {"80-80", std::nullopt, std::nullopt},
      {"90-80", std::nullopt, std::nullopt},
      {"1-2-3", std::nullopt, std::nullopt},
      {"0-5", std::nullopt, std::nullopt},
      {"5-65536", std::nullopt, std::nullopt},
      {"-5", std::nullopt, std::nullopt},
      {"80-", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseListenPort(c.text), c.port);
    auto range = ParsePortRange(c.text);
    // Checked with ASSERT, because the comparison below reads the expected range and needs it to
    // be present.
    ASSERT_EQ(range.has_value(), c.range.has_value());
    if (range) {
      EXPECT_EQ(std::pair(range->from, range->to), *c.range);
    }
  }
}

TEST(MapsEntriesTest, Ratios) {
  struct Case {
    std::string text;
    double value;
    std::string error;  // after `parsing "<text>": `
  };
  // Only plain decimal notation is taken, with an optional sign and exponent, and the whole text
  // must be used up: a leading space, a comma or a trailing letter is refused. The words inf and
  // nan and hexadecimal forms are refused too. 1e400 is well formed but exceeds what a double can
  // hold, so it gets its own text. The value is not limited to 0 to 1, as the rows with 2 and -1
  // show.
  const Case cases[] = {
      {"0.5", 0.5, ""},
      {"1e-3", 0.001, ""},
      {"2", 2, ""},
      {"-1", -1, ""},
      {"+.5", 0.5, ""},
      {"5.", 5, ""},
      {"1E+2", 100, ""},
      {"007", 7, ""},
      {"abc", 0, "invalid syntax"},
      {"inf", 0, "invalid syntax"},
      {"nan", 0, "invalid syntax"},
      {"0x1p3", 0, "invalid syntax"},
      {"1e", 0, "invalid syntax"},
      {"", 0, "invalid syntax"},
      {"-", 0, "invalid syntax"},
      {".", 0, "invalid syntax"},
      {"1.5x", 0, "invalid syntax"},
      {"1,5", 0, "invalid syntax"},
      {" 1", 0, "invalid syntax"},
      {"1e400", 0, "value out of range"},
      {"-1e400", 0, "value out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ParseRatio(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(ErrText(got.error()), "parsing \"" + c.text + "\": " + c.error);
      continue;
    }
    ASSERT_TRUE(got) << ErrText(got.error());
    // Compared exactly, so 1e-3 has to give the same double as the literal 0.001.
    EXPECT_EQ(*got, c.value);
  }
}

TEST(MapsEntriesTest, NoAnswerText) {
  // Entries are listed as given and in their order, with or without a port.
  EXPECT_EQ(ErrText(NoAnswerError({"41:80", "d42.gw.kit.test"})),
            "No answer before the end of input; ports not released: 41:80, d42.gw.kit.test");
}

}  // namespace
}  // namespace vurn
