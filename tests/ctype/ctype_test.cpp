#include "ctype/ctype.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vurn::ctype {
namespace {

// Every byte against the C library, which reads the same digits in the "C" locale.
TEST(HexDigitTest, EveryByte) {
  for (int b = 0; b < 256; ++b) {
    char c = static_cast<char>(b);
    char text[2] = {c, '\0'};
    char* end = nullptr;
    long want = std::strtol(text, &end, 16);
    if (end != text + 1) want = -1;
    EXPECT_EQ(HexDigit(c), want) << "byte " << b;
  }
}

TEST(ToLowerTest, OnlyAsciiLettersChange) {
  EXPECT_EQ(ToLower("Host-A.Example:80 \xc3\x89Z@[`"), "host-a.example:80 \xc3\x89z@[`");
  EXPECT_EQ(ToLower(""), "");
}

}  // namespace
}  // namespace vurn::ctype
