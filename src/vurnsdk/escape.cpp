#include "vurnsdk/escape.h"

namespace vurn::vurnsdk {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendEscaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// RFC 3986 pchar: unreserved, sub-delims, ":" and "@".
bool IsPchar(unsigned char c) {
  return IsAlnum(c) ||
         std::string_view("-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

bool KeepInQuery(unsigned char c) {
  return c > 0x20 && c < 0x7F &&
         std::string_view("&#%+=").find(static_cast<char>(c)) == std::string_view::npos;
}

// `s` with every byte that `keep` refuses written as %XX.
template <class Keep>
std::string EscapeUnless(std::string_view s, Keep keep) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (keep(c)) {
      out += static_cast<char>(c);
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

}  // namespace

std::string EscapeSegment(std::string_view name) {
  // Dot segments are removed by servers and proxies; escaped they are names.
  if (name == ".") return "%2E";
  if (name == "..") return "%2E%2E";
  return EscapeUnless(name, IsPchar);
}

std::string EscapeQuery(std::string_view value) { return EscapeUnless(value, KeepInQuery); }

}  // namespace vurn::vurnsdk
