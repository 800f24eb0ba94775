// Character classes of ASCII, for checking names; its one lower-casing and
// its one reader of hexadecimal digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vurn::ctype {

enum : uint32_t {
  UPPER = 0x01,      // A-Z
  LOWER = 0x02,      // a-z
  DIGIT = 0x04,      // 0-9
  UNDERLINE = 0x08,  // _
  HYPHEN = 0x10,     // -
  PERIOD = 0x20,     // .
  BLANK = 0x40,      // the space
  ALPHA = UPPER | LOWER,
};

// True when `s` is not empty and each of its bytes is ASCII and in at least
// one class of `mask`. Thread-safe.
bool IsType(uint32_t mask, std::string_view s);

// `s` with the ASCII letters A-Z in lower case; other bytes unchanged.
std::string ToLower(std::string_view s);

// The value of a hexadecimal digit ("0"-"9", "a"-"f", "A"-"F"), or -1 for
// any other byte. Thread-safe.
int HexDigit(char c);

}  // namespace vurn::ctype
