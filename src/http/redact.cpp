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

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

bool IsSecretQueryName(std::string_view name) {
  if (IsSecretName(name)) return true;
  static constexpr std::string_view kWords[] = {
      "key",  "apikey", "sig", "signature", "credential",    "auth",
      "pass", "passwd", "pwd", "sk",        "authorization", "bearer"};
  auto secret = [&](std::string_view word) {
    if (word.empty()) return false;
    std::string w = ctype::ToLower(word);
    return std::find(std::begin(kWords), std::end(kWords), w) != std::end(kWords);
  };
  // Words are runs of letters and digits, split again where letters meet
  // digits and where an upper-case letter follows a lower-case one.
  size_t start = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (!IsLetter(c) && !IsDigit(c)) {
      if (secret(name.substr(start, i - start))) return true;
      start = i + 1;
      continue;
    }
    if (i == start) continue;
    const char p = name[i - 1];
    const bool boundary = IsLetter(c) != IsLetter(p) || (IsUpper(c) && !IsUpper(p));
    if (boundary) {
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
    size_t sep = raw_query.find_first_of("&;", i);
    if (sep == std::string_view::npos) sep = raw_query.size();
    std::string_view pair = raw_query.substr(i, sep - i);
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos && IsSecretQueryName(FormDecode(pair.substr(0, eq)))) {
      out.append(pair.substr(0, eq + 1));
    } else {
      out.append(pair);
    }
    if (sep < raw_query.size()) out += raw_query[sep];
    i = sep + 1;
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

// A user part as shown: the password, or a lone user (often a token), as
// "xxxxx".
std::string MaskUserinfo(std::string_view userinfo) {
  size_t colon = userinfo.find(':');
  if (colon == std::string_view::npos) return "xxxxx";
  return std::string(userinfo.substr(0, colon)) + ":xxxxx";
}

// What follows the authority: the query and the fragment masked as queries.
std::string MaskAfterAuthority(std::string_view rest) {
  size_t hash = rest.find('#');
  std::string_view before = rest.substr(0, hash);
  std::string out;
  if (size_t q = before.find('?'); q != std::string_view::npos) {
    out = std::string(before.substr(0, q + 1)) + MaskQuery(before.substr(q + 1));
  } else {
    out = std::string(before);
  }
  if (hash != std::string_view::npos) out += "#" + MaskQuery(rest.substr(hash + 1));
  return out;
}

}  // namespace

std::string RedactedUnparsedUrl(std::string_view text) {
  size_t sep = text.find("//");
  if (sep == std::string_view::npos) return std::string(text);
  const size_t from = sep + 2;
  std::string out(text);
  size_t host = from;  // where the host starts in `out`
  if (size_t at = text.rfind('@'); at != std::string_view::npos && at >= from) {
    // A password may hold "/", "?" or "#": all up to the last "@" goes. A
    // colon past the first "@" is no password's: the user before that "@"
    // goes too, as a lone user does in a URL that parses (which the masked
    // text may be).
    size_t colon = text.find(':', from);
    size_t cut = colon < text.find('@', from) ? colon + 1 : from;
    out = std::string(text.substr(0, cut)) + "xxxxx" + std::string(text.substr(at));
    host = cut + 6;
  }
  size_t rest = out.find_first_of("/?#", host);
  if (rest == std::string::npos) return out;
  return out.substr(0, rest) + MaskAfterAuthority(std::string_view(out).substr(rest));
}

std::string RedactedAddress(std::string_view text) {
  size_t from = 0;
  if (size_t sep = text.find("//"); sep != std::string_view::npos) {
    if (sep == 0 || (text[sep - 1] == ':' && IsScheme(text.substr(0, sep - 1)))) from = sep + 2;
  }
  if (from > 0) {
    auto url = ParseUrl(text);
    if (!url) return RedactedUnparsedUrl(text);
    // Shown as written (the scheme's case included), with its parts masked.
    std::string out(text.substr(0, from));
    std::string_view rest = text.substr(from);
    if (!url->userinfo.empty()) {
      out += MaskUserinfo(url->userinfo) + "@";
      rest.remove_prefix(url->userinfo.size() + 1);
    }
    size_t tail = rest.find_first_of("/?#");
    if (tail == std::string_view::npos) return out + std::string(rest);
    return out + std::string(rest.substr(0, tail)) + MaskAfterAuthority(rest.substr(tail));
  }
  // "user:password@host..." without "//": a file or store name may hold "@"
  // and a lone user is no secret there.
  std::string_view authority = text.substr(0, text.find_first_of("/?#"));
  size_t at = authority.rfind('@');
  size_t colon = authority.find(':');
  if (at == std::string_view::npos || colon > at) return std::string(text);
  return std::string(text.substr(0, colon + 1)) + "xxxxx" + std::string(text.substr(at));
}

std::string RedactedArgument(std::string_view text) {
  std::string out = RedactedAddress(text);
  if (out.find("//") != std::string::npos || out.find('?') == std::string::npos) return out;
  size_t rest = out.find_first_of("/?#");
  return out.substr(0, rest) + MaskAfterAuthority(std::string_view(out).substr(rest));
}

std::string RedactedUrl(const Url& url) {
  Url u = url;
  if (!u.userinfo.empty()) u.userinfo = MaskUserinfo(u.userinfo);
  u.raw_query = MaskQuery(u.raw_query);
  return u.String();
}

}  // namespace vurn::http
