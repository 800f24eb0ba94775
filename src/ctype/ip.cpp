/*
 * Turns address text into sixteen bytes and back. ParseIp tries dotted IPv4 first; failing that,
 * it cuts off a zone if the rules allow one and reads IPv6, whose dotted tail goes through the
 * same IPv4 reader. IpText goes by Is4, so an IPv6 text that maps an IPv4 address comes back as
 * dotted decimal.
 */
#include "ctype/ip.h"

#include <charconv>

#include "ctype/ctype.h"

namespace vurn::ctype {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::array<uint8_t, 4>> ParseV4(std::string_view s, bool leading_zeros) {
  std::array<uint8_t, 4> out{};
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= s.size() || s[i] != '.') return std::nullopt;
      ++i;
    }
    size_t start = i;
    unsigned value = 0;
    while (i < s.size() && IsDigit(s[i])) {
      if (!leading_zeros && i > start && s[start] == '0') return std::nullopt;
      value = value * 10 + unsigned(s[i] - '0');
      // Checked after each digit, so value never passes 2559 and a long run of digits cannot wrap
      // round into range.
      if (value > 255) return std::nullopt;
      ++i;
    }
    if (i == start) return std::nullopt;
    out[part] = uint8_t(value);
  }
  if (i != s.size()) return std::nullopt;
  return out;
}

std::optional<std::array<uint8_t, 16>> ParseV6(std::string_view s, bool leading_zeros) {
  std::array<uint16_t, 8> groups{};
  int n = 0;
  // Number of groups read before the "::", or -1 while none has been seen.
  int ellipsis = -1;
  size_t i = 0;
  if (s.size() >= 2 && s[0] == ':' && s[1] == ':') {
    ellipsis = 0;
    i = 2;
  }
  while (i < s.size()) {
    size_t j = i;
    unsigned value = 0;
    while (j < s.size() && HexDigit(s[j]) >= 0) {
      value = value * 16 + unsigned(HexDigit(s[j]));
      // One more digit on 0x10000 gives at least 0x100000, which is cut back again, so an overlong
      // group can neither wrap nor fall back into range.
      if (value > 0xffff) value = 0x10000;  // saturate; rejected below unless a dotted tail
      ++j;
    }
    if (j == i) return std::nullopt;
    if (j < s.size() && s[j] == '.') {
      // A dotted IPv4 tail holds the last 32 bits and ends the text.
      if ((ellipsis < 0 && n != 6) || n > 6) return std::nullopt;
      // Starts again at i, because the digits just read as hex are the first decimal part.
      auto v4 = ParseV4(s.substr(i), leading_zeros);
      if (!v4) return std::nullopt;
      groups[n++] = uint16_t((*v4)[0] << 8 | (*v4)[1]);
      groups[n++] = uint16_t((*v4)[2] << 8 | (*v4)[3]);
      break;
    }
    // The n == 8 test also keeps the write below inside groups.
    if (value > 0xffff || n == 8 || (!leading_zeros && j - i > 4)) return std::nullopt;
    groups[n++] = uint16_t(value);
    i = j;
    if (i == s.size()) break;
    if (s[i] != ':') return std::nullopt;
    ++i;
    if (i < s.size() && s[i] == ':') {
      if (ellipsis >= 0) return std::nullopt;
      ellipsis = n;
      ++i;
    } else if (i == s.size()) {
      return std::nullopt;
    }
  }
  // With a "::" at most seven groups may be written, so it stands for at least one zero group.
  if (ellipsis < 0 ? n != 8 : n >= 8) return std::nullopt;
  if (ellipsis >= 0) {
    int fill = 8 - n;
    // Moves the groups after the "::" to the end, last one first so that none is overwritten
    // before it is moved. For "1::2:3", n is 3, ellipsis 1 and fill 5: groups 2 and 1 go to 7 and
    // 6, then groups 1 to 5 are cleared.
    for (int k = n - 1; k >= ellipsis; --k) groups[k + fill] = groups[k];
    for (int k = ellipsis; k < ellipsis + fill; ++k) groups[k] = 0;
  }
  std::array<uint8_t, 16> out{};
  for (int k = 0; k < 8; ++k) {
    out[2 * k] = uint8_t(groups[k] >> 8);
    out[2 * k + 1] = uint8_t(groups[k] & 0xff);
  }
  return out;
}

void AppendNumber(std::string& out, unsigned v, int base) {
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  out.append(buf, r.ptr);
}

}  // namespace

bool Ip::Is4() const {
  for (int k = 0; k < 10; ++k) {
    if (bytes[k] != 0) return false;
  }
  return v4 || (bytes[10] == 0xff && bytes[11] == 0xff);
}

std::optional<Ip> ParseIp(std::string_view text, IpRules rules) {
  Ip ip;
  if (auto v4 = ParseV4(text, rules.leading_zeros)) {
    ip.bytes[10] = ip.bytes[11] = 0xff;
    for (int k = 0; k < 4; ++k) ip.bytes[12 + k] = (*v4)[k];
    ip.v4 = true;
    return ip;
  }
  std::string_view addr = text;
  if (size_t pct = text.find('%'); rules.zone && pct != std::string_view::npos) {
    addr = text.substr(0, pct);
    ip.zone = text.substr(pct + 1);
  }
  auto v6 = ParseV6(addr, rules.leading_zeros);
  if (!v6) return std::nullopt;
  ip.bytes = *v6;
  return ip;
}

std::string IpText(const Ip& ip) {
  const std::array<uint8_t, 16>& b = ip.bytes;
  std::string out;
  if (ip.Is4()) {
    for (int k = 12; k < 16; ++k) {
      if (k > 12) out += '.';
      AppendNumber(out, b[k], 10);
    }
    return out;
  }
  uint16_t g[8];
  for (int k = 0; k < 8; ++k) g[k] = uint16_t(b[2 * k] << 8 | b[2 * k + 1]);
  // Starting at 1 leaves a lone zero group written as "0", and the strict comparison below keeps
  // the first of equal runs.
  int best = -1, best_len = 1;
  for (int k = 0; k < 8;) {
    if (g[k] != 0) {
      ++k;
      continue;
    }
    int end = k;
    while (end < 8 && g[end] == 0) ++end;
    if (end - k > best_len) {
      best = k;
      best_len = end - k;
    }
    k = end;
  }
  for (int k = 0; k < 8; ++k) {
    if (k == best) {
      out += "::";
      // One less than the run, since the loop's own step passes its last group.
      k += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    AppendNumber(out, g[k], 16);
  }
  return out;
}

}  // namespace vurn::ctype
