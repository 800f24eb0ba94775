/*
 * Pins down Indent as a rewriter of JSON text: it changes white space between tokens and leaves
 * the tokens as they came. One table compares exact results, the other feeds near-JSON that must
 * be refused with ErrInvalidJson.
 */
#include "cli/vurn/commands/vpn/indent.h"

#include <gtest/gtest.h>

#include <string>

namespace vurn::vpn {
namespace {

TEST(IndentTest, ReindentsTheTextItself) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  // Tokens keep their spelling: 1.50 does not become 1.5 and \/ stays escaped, which parsing and
  // printing again would not promise.
  const Case cases[] = {
      {"members in order, two blanks a level", R"({"b":1,"a":[true,null]})",
       "{\n  \"b\": 1,\n  \"a\": [\n    true,\n    null\n  ]\n}"},
      {"numbers and escapes as received", R"([1.50,-0e+3,"\u00e9\n\/"])",
       "[\n  1.50,\n  -0e+3,\n  \"\\u00e9\\n\\/\"\n]"},
      {"empty containers stay whole", R"({"o":{ },"a":[ ]})", "{\n  \"o\": {},\n  \"a\": []\n}"},
      {"white space before dropped, after kept", " \n\t{\"k\" : \"v\"} \r\n",
       "{\n  \"k\": \"v\"\n} \r\n"},
      {"a scalar alone", "\"x\"", "\"x\""},
      {"nested arrays", "[[],[1]]", "[\n  [],\n  [\n    1\n  ]\n]"},
  };
  for (const Case& c : cases) {
    auto got = Indent(c.in);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(IndentTest, RefusesWhatIsNotOneJsonValue) {
  // Besides cut-off texts, this covers a second value after a complete one ("1 2") and a raw line
  // break inside a string.
  for (const std::string& in :
       {std::string(""), std::string("  "), std::string("{"), std::string("[1,]"),
        std::string("{\"a\"}"), std::string("{1:2}"), std::string("01"), std::string("1."),
        std::string("-"), std::string("tru"), std::string("truex"), std::string("1 2"),
        std::string("\"a\nb\""), std::string("\"\\x\""), std::string("\"\\u12\""),
        std::string("[1}"), std::string("{\"a\":1,}"), std::string("nul")}) {
    auto got = Indent(in);
    ASSERT_FALSE(got) << in;
    EXPECT_EQ(got.error(), ErrInvalidJson) << in;
  }
}

}  // namespace
}  // namespace vurn::vpn
