/*
 * Parses, prints and orders three-part versions. ParseCliVersion cuts the trimmed text at its dots
 * and hands each piece to ParseDecimal, whose error ends the parse at once.
 */
#include "cli/vurn/env/version.h"

#include <fmt/core.h>

#include <cerrno>
#include <charconv>

namespace vurn {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A signed decimal integer, the whole text.
Result<int64_t> ParseDecimal(std::string_view s) {
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  bool syntax_ok = !digits.empty();
  for (char c : digits) syntax_ok = syntax_ok && c >= '0' && c <= '9';
  if (!syntax_ok) return Fail(MakeError(fmt::format("invalid number \"{}\"", s)));
  // Accumulate negatively so that the smallest value fits.
  int64_t v = 0;
  for (char c : digits) {
    int d = c - '0';
    // Tests before multiplying, since signed overflow is undefined. With v at -922337203685477580,
    // the digit 8 passes and reaches INT64_MIN exactly, while 9 moves the bound to
    // -922337203685477579 and fails.
    if (v < (INT64_MIN + d) / 10) {
      return Fail(MakeError(fmt::format("number out of range \"{}\"", s)));
    }
    v = v * 10 - d;
  }
  if (!negative) {
    // INT64_MIN has no positive counterpart, so "9223372036854775808" is refused without a minus
    // sign and accepted with one.
    if (v == INT64_MIN) {
      return Fail(MakeError(fmt::format("number out of range \"{}\"", s)));
    }
    v = -v;
  }
  return v;
}

}  // namespace

std::string CliVersion::String() const { return fmt::format("{}.{}.{}", Major, Minor, Revision); }

bool CliVersion::LessThan(const CliVersion& o) const {
  if (Major != o.Major) return Major < o.Major;
  if (Minor != o.Minor) return Minor < o.Minor;
  return Revision < o.Revision;
}

Result<CliVersion> ParseCliVersion(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  int64_t parts[3] = {0, 0, 0};
  size_t i = 0;
  while (true) {
    size_t dot = text.find('.');
    // Without a further dot, npos takes the whole rest as the last piece. Empty text or a trailing
    // dot, as in "1.", leaves an empty piece, which ParseDecimal rejects.
    auto piece = text.substr(0, dot);
    auto n = ParseDecimal(piece);
    if (!n) return Fail(n.error());
    if (i < 3) parts[i] = *n;
    ++i;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return CliVersion{parts[0], parts[1], parts[2]};
}

}  // namespace vurn
