#include "ctype/number.h"

#include <gtest/gtest.h>

#include <string>

namespace vurn::ctype {
namespace {

template <typename T>
std::string Show(const tl::expected<T, NumberError>& got) {
  if (got) return std::to_string(*got);
  return got.error() == NumberError::kRange ? "range" : "syntax";
}

TEST(NumberTest, Texts) {
  constexpr NumberForm kPlain{};
  constexpr NumberForm kPlus{.plus = true};
  constexpr NumberForm kRangeFirst{.range_first = true};
  constexpr NumberForm kHex{.hex = true};
  struct Case {
    const char* text;
    NumberForm form;
    const char* int64;  // the value, "syntax" or "range"
    const char* uint64;
  };
  const Case cases[] = {
      {"0", kPlain, "0", "0"},
      {"007", kPlain, "7", "7"},
      {"-0", kPlain, "0", "syntax"},
      {"-5", kPlain, "-5", "syntax"},
      {"+5", kPlain, "syntax", "syntax"},
      {"+5", kPlus, "5", "5"},
      {"+", kPlus, "syntax", "syntax"},
      {"-", kPlain, "syntax", "syntax"},
      {"+-5", kPlus, "syntax", "syntax"},
      {"++5", kPlus, "syntax", "syntax"},
      {"--5", kPlain, "syntax", "syntax"},
      {"", kPlain, "syntax", "syntax"},
      {" 5", kPlus, "syntax", "syntax"},
      {"5 ", kPlus, "syntax", "syntax"},
      {"0x10", kPlain, "syntax", "syntax"},
      {"1e3", kPlain, "syntax", "syntax"},
      {"9223372036854775807", kPlain, "9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", kPlain, "range", "9223372036854775808"},
      {"-9223372036854775808", kPlain, "-9223372036854775808", "syntax"},
      {"-9223372036854775809", kPlain, "range", "syntax"},
      {"+9223372036854775808", kPlus, "range", "9223372036854775808"},
      {"18446744073709551615", kPlain, "range", "18446744073709551615"},
      {"18446744073709551616", kPlain, "range", "range"},
      {"99999999999999999999x", kPlain, "syntax", "syntax"},
      {"99999999999999999999x", kRangeFirst, "range", "range"},
      {"x99999999999999999999", kRangeFirst, "syntax", "syntax"},
      {"1a", kHex, "26", "26"},
      {"FFff", kHex, "65535", "65535"},
      {"1a", kPlain, "syntax", "syntax"},
      {"0x10", kHex, "syntax", "syntax"},
      {"zz", kHex, "syntax", "syntax"},
      {"-1", kHex, "-1", "syntax"},
      {"", kHex, "syntax", "syntax"},
      {"ffffffffffffffff", kHex, "range", "18446744073709551615"},
      {"10000000000000000", kHex, "range", "range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" plus=" + std::to_string(c.form.plus) +
                 " range_first=" + std::to_string(c.form.range_first) +
                 " hex=" + std::to_string(c.form.hex));
    EXPECT_EQ(Show(ParseInt64(c.text, c.form)), c.int64);
    EXPECT_EQ(Show(ParseUint64(c.text, c.form)), c.uint64);
  }
}

TEST(NumberTest, ErrorTexts) {
  EXPECT_EQ(NumberErrorText("1x", NumberError::kSyntax), "parsing \"1x\": invalid syntax");
  EXPECT_EQ(NumberErrorText("", NumberError::kRange), "parsing \"\": value out of range");
}

}  // namespace
}  // namespace vurn::ctype
