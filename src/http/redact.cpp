#include "http/redact.h"

#include <algorithm>
#include <cctype>

#include "ctype/ctype.h"

namespace vurn::http {

bool IsSecretName(std::string_view name) {
  std::string n = ctype::ToLower(name);
  if (n == "sk") return true;
  return n.find("password") != std::string::npos || n.find("secret") != std::string::npos ||
         n.find("token") != std::string::npos;
}

bool IsSecretQueryName(std::string_view name) {
  if (IsSecretName(name)) return true;
  static constexpr std::string_view kWords[] = {"key",  "apikey", "sig", "signature", "credential",
                                                "auth", "passwd", "pwd", "sk"};
  auto secret = [&](std::string_view word) {
    if (word.empty()) return false;
    std::string w = ctype::ToLower(word);
    return std::find(std::begin(kWords), std::end(kWords), w) != std::end(kWords);
  };
  size_t start = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '-' || c == '_') {
      if (secret(name.substr(start, i - start))) return true;
      start = i + 1;
    } else if (i > start && std::isupper(static_cast<unsigned char>(c)) &&
               (std::islower(static_cast<unsigned char>(name[i - 1])) ||
                std::isdigit(static_cast<unsigned char>(name[i - 1])))) {
      if (secret(name.substr(start, i - start))) return true;
      start = i;
    }
  }
  return secret(name.substr(start));
}

std::string MaskQuery(std::string_view raw_query) {
  std::string out;
  size_t i = 0;
  while (i <= raw_query.size()) {
    size_t amp = raw_query.find('&', i);
    if (amp == std::string_view::npos) amp = raw_query.size();
    std::string_view pair = raw_query.substr(i, amp - i);
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos && IsSecretQueryName(FormDecode(pair.substr(0, eq)))) {
      out.append(pair.substr(0, eq + 1));
    } else {
      out.append(pair);
    }
    if (amp < raw_query.size()) out += '&';
    i = amp + 1;
  }
  return out;
}

namespace {

bool IsScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string RedactedAddress(std::string_view text) {
  size_t from = 0;
  if (size_t sep = text.find("//"); sep != std::string_view::npos) {
    if (sep == 0 || (text[sep - 1] == ':' && IsScheme(text.substr(0, sep - 1)))) from = sep + 2;
  }
  std::string_view authority = text.substr(from, text.find_first_of("/?#", from) - from);
  size_t at = authority.rfind('@');
  size_t colon = authority.find(':');
  std::string out;
  if (at == std::string_view::npos || colon > at) {
    out = text;
  } else {
    out = text.substr(0, from + colon + 1);
    out += "xxxxx";
    out += text.substr(from + at);
  }
  // Only what names a host has a query; a file name may hold a "?".
  if (from == 0) return out;
  size_t query = out.find_first_of("?#", out.size() - (text.size() - from - authority.size()));
  if (query == std::string::npos || out[query] == '#') return out;
  size_t fragment = std::min(out.find('#', query), out.size());
  return out.substr(0, query + 1) +
         MaskQuery(std::string_view(out).substr(query + 1, fragment - query - 1)) +
         out.substr(fragment);
}

std::string RedactedArgument(std::string_view text) {
  std::string out = RedactedAddress(text);
  if (out.find("//") != std::string::npos || out.find('?') == std::string::npos) return out;
  return RedactedAddress("//" + out).substr(2);
}

std::string RedactedUrl(const Url& url) {
  Url u = url;
  if (size_t colon = u.userinfo.find(':'); colon != std::string::npos) {
    u.userinfo = u.userinfo.substr(0, colon) + ":xxxxx";
  }
  u.raw_query = MaskQuery(u.raw_query);
  return u.String();
}

}  // namespace vurn::http
