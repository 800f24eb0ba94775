#include "cli/vurn/transport/mask.h"

#include <cstring>

#include "ctype/ctype.h"
#include "http/redact.h"
#include "http/url.h"

namespace vurn {

namespace {

const char* const kSecretFields[] = {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie",
                                     "X-Registry-Auth"};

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
      if (i < s.size() && s[i] == '=' && http::IsSecretName(http::FormDecode(key))) {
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
  auto flush = [&](size_t upto) {
    if (upto > plain) out += MaskForm(body.substr(plain, upto - plain));
    plain = upto;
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
    if (k < body.size() && body[k] == ':' && http::IsSecretName(Unescape(token))) {
      size_t v = k + 1;
      while (v < body.size() && IsSpace(body[v])) ++v;
      out.append(body.substr(i, v - i));
      out += "\"\"";
      i = plain = ValueEnd(body, v);
      continue;
    }
    out += '"';
    if (token.size() >= 2 && token.back() == '"') {
      out += MaskForm(token.substr(1, token.size() - 2));
      out += '"';
    } else {
      out += MaskForm(token.substr(1));
    }
    i = plain = end;
  }
  flush(body.size());
  return out;
}

std::string DumpHeader(const http::Header& header) {
  std::string out = "map[";
  bool first = true;
  for (const auto& [name, values] : header.fields()) {
    if (!first) out += ' ';
    first = false;
    bool secret = false;
    for (const char* f : kSecretFields) secret = secret || name == f;
    out += name + ":[";
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out += ' ';
      if (!secret) out += values[i];
    }
    out += ']';
  }
  return out + "]";
}

}  // namespace vurn
