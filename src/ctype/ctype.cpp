/*
 * Classifies ASCII bytes through a 128-entry table of class bits built at compile time.
 * Lower-casing and hex digits use plain range checks instead, so no result depends on the process
 * locale.
 */
#include "ctype/ctype.h"

#include <array>

namespace vurn::ctype {

namespace {

constexpr std::array<uint32_t, 128> MakeTable() {
  std::array<uint32_t, 128> t{};
  for (int c = 'A'; c <= 'Z'; c++) t[c] |= UPPER;
  for (int c = 'a'; c <= 'z'; c++) t[c] |= LOWER;
  for (int c = '0'; c <= '9'; c++) t[c] |= DIGIT;
  t['_'] |= UNDERLINE;
  t['-'] |= HYPHEN;
  t['.'] |= PERIOD;
  t[' '] |= BLANK;
  return t;
}

constexpr std::array<uint32_t, 128> kTable = MakeTable();

}  // namespace

bool IsType(uint32_t mask, std::string_view s) {
  if (s.empty()) return false;
  for (char ch : s) {
    // Where char is signed, a byte from 0x80 up is negative and would slip past the range test
    // below to index before the table.
    auto c = static_cast<unsigned char>(ch);
    // Every byte of a multi-byte UTF-8 character is 0x80 or above.
    if (c >= 128 || (kTable[c] & mask) == 0) return false;
  }
  return true;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace vurn::ctype
