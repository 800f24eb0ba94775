#include "http/mask.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "ctype/ctype.h"
#include "http/redact.h"
#include "http/url.h"

namespace vurn::http {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsFormKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("-_.~%+*[]", c) != nullptr;
}

bool EndsFormValue(char c) { return IsSpace(c) || std::strchr("&\"'<>{}[],;", c) != nullptr; }

// The end of the JSON string that starts at `i` (one past its closing quote).
size_t StringEnd(std::string_view s, size_t i) {
  for (size_t j = i + 1; j < s.size(); ++j) {
    if (s[j] == '\\') {
      ++j;
    } else if (s[j] == '"') {
      return j + 1;
    }
  }
  return s.size();
}

// The end of the JSON value that starts at `i`; tolerant of broken input.
size_t ValueEnd(std::string_view s, size_t i) {
  if (i >= s.size()) return i;
  if (s[i] == '"') return StringEnd(s, i);
  if (s[i] == '{' || s[i] == '[') {
    int depth = 0;
    for (size_t j = i; j < s.size(); ++j) {
      if (s[j] == '"') {
        j = StringEnd(s, j) - 1;
      } else if (s[j] == '{' || s[j] == '[') {
        ++depth;
      } else if ((s[j] == '}' || s[j] == ']') && --depth == 0) {
        return j + 1;
      }
    }
    return s.size();
  }
  size_t j = i;
  while (j < s.size() && !IsSpace(s[j]) && std::strchr(",}]", s[j]) == nullptr) ++j;
  return j;
}

// A member name's text, escapes resolved (enough to compare names).
std::string Unescape(std::string_view quoted) {
  std::string out;
  std::string_view s = quoted.substr(1, quoted.size() >= 2 ? quoted.size() - 2 : 0);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    char e = s[++i];
    if (e != 'u') {
      out += e;
      continue;
    }
    int v = 0;
    for (size_t k = 1; k <= 4 && v >= 0; ++k) {
      int h = i + k < s.size() ? ctype::HexDigit(s[i + k]) : -1;
      v = h < 0 ? -1 : v * 16 + h;
    }
    if (v >= 0 && v < 0x80) out += static_cast<char>(v);
    i += 4;
  }
  return out;
}

// The text of a JSON string's inside (a lone surrogate read as U+FFFD), or
// nothing when an escape is malformed or cut short.
std::optional<std::string> DecodeString(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i >= s.size()) return std::nullopt;
    static constexpr std::string_view kNames = "\"\\/bfnrt";
    static constexpr std::string_view kBytes = "\"\\/\b\f\n\r\t";
    const char e = s[i];
    if (size_t k = kNames.find(e); k != std::string_view::npos) {
      out += kBytes[k];
      continue;
    }
    if (e != 'u' || s.size() - i < 5) return std::nullopt;
    uint32_t v = 0;
    for (size_t k = 1; k <= 4; ++k) {
      int h = ctype::HexDigit(s[i + k]);
      if (h < 0) return std::nullopt;
      v = v * 16 + static_cast<uint32_t>(h);
    }
    i += 4;
    if (v >= 0xd800 && v < 0xdc00 && s.size() - i >= 7 && s.substr(i + 1, 2) == "\\u") {
      uint32_t low = 0;
      for (size_t k = 3; k <= 6; ++k) {
        int h = ctype::HexDigit(s[i + k]);
        low = h < 0 || low == UINT32_MAX ? UINT32_MAX : low * 16 + static_cast<uint32_t>(h);
      }
      if (low >= 0xdc00 && low < 0xe000) {
        i += 6;
        v = 0x10000 + ((v - 0xd800) << 10) + (low - 0xdc00);
        out += static_cast<char>(0xf0 | (v >> 18));
        out += static_cast<char>(0x80 | ((v >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (v & 0x3f));
        continue;
      }
    }
    if (v >= 0xd800 && v < 0xe000) v = 0xfffd;  // a lone surrogate
    if (v < 0x80) {
      out += static_cast<char>(v);
    } else if (v < 0x800) {
      out += static_cast<char>(0xc0 | (v >> 6));
      out += static_cast<char>(0x80 | (v & 0x3f));
    } else {
      out += static_cast<char>(0xe0 | (v >> 12));
      out += static_cast<char>(0x80 | ((v >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (v & 0x3f));
    }
  }
  return out;
}

// `text` as the inside of a JSON string.
std::string EncodeString(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A JSON string's inside that is a URL ("scheme://..."), masked as a URL
// is anywhere it is shown; any other inside, or one with nothing to mask,
// unchanged, byte for byte.
std::string MaskUrlString(std::string_view inside) {
  if (inside.find(':') == std::string_view::npos) return std::string(inside);
  auto decoded = DecodeString(inside);
  std::string_view text = decoded ? std::string_view(*decoded) : inside;
  size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0 ||
      !ctype::IsType(ctype::ALPHA | ctype::DIGIT | ctype::HYPHEN | ctype::PERIOD,
                     text.substr(0, sep))) {
    // "user:password@host" without a scheme is an address too (a registry's
    // host); any other text may hold URLs.
    const bool one_word = text.find_first_of(" \t\r\n") == std::string_view::npos;
    std::string shown = one_word ? RedactedAddress(text) : std::string(text);
    if (shown == text) shown = MaskUrlPasswords(text);
    if (shown == text) return std::string(inside);
    return decoded ? EncodeString(shown) : shown;
  }
  std::string shown = RedactedAddress(text);
  if (shown == text) return std::string(inside);
  return decoded ? EncodeString(shown) : shown;
}

// Form fields in plain text (a form body, or the inside of a JSON string).
std::string MaskForm(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    bool at_start = i == 0 || s[i - 1] == '&' || s[i - 1] == '?' || IsSpace(s[i - 1]);
    if (at_start && IsFormKeyChar(s[i])) {
      size_t k = i;
      while (k < s.size() && IsFormKeyChar(s[k])) ++k;
      std::string_view key = s.substr(i, k - i);
      out.append(key);
      i = k;
      if (i < s.size() && s[i] == '=' && IsSecretName(FormDecode(key))) {
        out += '=';
        ++i;
        while (i < s.size() && !EndsFormValue(s[i])) ++i;
      }
      continue;
    }
    out += s[i++];
  }
  return out;
}

}  // namespace

std::string MaskBody(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  size_t i = 0;
  size_t plain = 0;  // start of the text not yet passed to the form masker
  // A long run between strings is masked in pieces cut inside a run of
  // blanks, where no address or form value goes on: its masking then holds
  // a piece at a time, not copies of a padded body.
  auto flush = [&](size_t upto) {
    constexpr size_t kPiece = 64 << 10;
    while (upto > plain) {
      size_t end = upto;
      for (size_t at = plain + kPiece; at + 1 < upto; ++at) {
        if (IsSpace(body[at]) && IsSpace(body[at + 1])) {
          end = at + 1;
          break;
        }
      }
      out += MaskForm(MaskUrlPasswords(body.substr(plain, end - plain)));
      plain = end;
    }
  };
  while (i < body.size()) {
    if (body[i] != '"') {
      ++i;
      continue;
    }
    flush(i);
    size_t end = StringEnd(body, i);
    std::string_view token = body.substr(i, end - i);
    size_t k = end;
    while (k < body.size() && IsSpace(body[k])) ++k;
    if (k < body.size() && body[k] == ':' && IsSecretName(Unescape(token))) {
      size_t v = k + 1;
      while (v < body.size() && IsSpace(body[v])) ++v;
      out.append(body.substr(i, v - i));
      out += "\"\"";
      i = plain = ValueEnd(body, v);
      continue;
    }
    out += '"';
    if (token.size() >= 2 && token.back() == '"') {
      out += MaskForm(MaskUrlString(token.substr(1, token.size() - 2)));
      out += '"';
    } else {
      out += MaskForm(token.substr(1));
    }
    i = plain = end;
  }
  flush(body.size());
  return out;
}

}  // namespace vurn::http
