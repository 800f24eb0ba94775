#include "cli/vurn/shared/aps/aps.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/utils/term/scripted_terminal.h"

namespace vurn {
namespace {

TEST(ApsTest, ParseApEntryKinds) {
  struct Case {
    std::string entry;
    ApEntryKind kind;
  };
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
  auto bad = QueryOf("a/b/c", ApEntryKind::kService, s, DomainTest::kContains);
  ASSERT_FALSE(bad);
  EXPECT_EQ(ErrText(bad.error()), "a/b/c cannot be recognized: bad arguments");
}

TEST(ApsTest, ApPortEntries) {
  struct Case {
    std::string arg;
    std::string ap;
    int64_t port;
    std::string error;
  };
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
      ASSERT_FALSE(got);
      EXPECT_EQ(ErrText(got.error()), c.error);
      continue;
    }
    ASSERT_TRUE(got) << ErrText(got.error());
    EXPECT_EQ(got->ap, c.ap);
    EXPECT_EQ(got->port, c.port);
  }
}

TEST(ApsTest, BackendItems) {
  using B = vurnsdk::ApBackendArgs;
  struct Case {
    std::vector<std::string> items;
    std::vector<B> want;
    std::string error;
  };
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

TEST(ApsTest, ProxyOptions) {
  struct Case {
    std::string text;
    int64_t fail_ms, max_fails, tries;
    std::optional<std::vector<std::string>> conds;
    std::string error;
  };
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

TEST(ApsTest, HealthCheckOptions) {
  using Codes = std::optional<std::vector<int64_t>>;
  struct Case {
    std::string text;
    std::string path;
    Codes codes;
    std::string error;
  };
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
    EXPECT_FALSE(got->Enabled);
  }
}

TEST(ApsTest, ListenPortsAndRanges) {
  struct Case {
    std::string text;
    std::optional<int64_t> port;
    std::optional<std::pair<int64_t, int64_t>> range;
  };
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
    ASSERT_EQ(range.has_value(), c.range.has_value());
    if (range) {
      EXPECT_EQ(std::pair(range->from, range->to), *c.range);
    }
  }
}

TEST(ApsTest, Ratios) {
  struct Case {
    std::string text;
    double value;
    std::string error;  // after `parsing "<text>": `
  };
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
    EXPECT_EQ(*got, c.value);
  }
}

// The answer, how often the question was asked, and what the next reader
// still finds: nothing past the answer's word and the one character after it.
TEST(ApsTest, YesNoQuestion) {
  struct Case {
    std::string script;
    Answer answer;
    int asked;
    std::string left;
  };
  const Case cases[] = {
      {"\nrest\n", Answer::kYes, 1, "rest\n"},
      {"y\n", Answer::kYes, 1, ""},
      {"Y", Answer::kYes, 1, ""},
      {"  n  \n", Answer::kNo, 1, " \n"},
      {"N\nY\n", Answer::kNo, 1, "Y\n"},
      {"yes\nYes\ny\n", Answer::kYes, 3, ""},
      {"maybe\n", Answer::kEndOfInput, 2, ""},
      {"maybe", Answer::kEndOfInput, 2, ""},
      {"", Answer::kEndOfInput, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.script + "'");
    std::ostringstream out;
    auto t = std::make_shared<term::ScriptedTerminal>(c.script);
    Vurn v{.Out = &out, .Term = t};
    auto got = AskYesNo(v, "Stop 1%d? [Y/n]");
    ASSERT_TRUE(got) << ErrText(got.error());
    EXPECT_EQ(*got, c.answer);
    std::string asked;
    for (int i = 0; i < c.asked; ++i) asked += "Stop 1%d? [Y/n]";
    EXPECT_EQ(out.str(), asked);
    std::string left;
    while (auto line = t->ReadLine()) left += *line + "\n";
    EXPECT_EQ(left, c.left);
  }

  std::ostringstream out;
  auto broken = std::make_shared<term::ScriptedTerminal>("maybe\n");
  broken->SetReadError(MakeError("input/output error"));
  Vurn v{.Out = &out, .Term = broken};
  EXPECT_EQ(AskYesNo(v, "?").value_or(Answer::kYes), Answer::kEndOfInput);
  EXPECT_EQ(out.str(), "??");
  EXPECT_EQ(ErrText(NoAnswerError({"41:80", "d42.gw.kit.test"})),
            "No answer before the end of input; ports not released: 41:80, d42.gw.kit.test");
}

}  // namespace
}  // namespace vurn
