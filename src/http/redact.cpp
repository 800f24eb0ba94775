#include "http/redact.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "ctype/ctype.h"
#include "secrets/secrets.h"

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
      "key", "apikey", "sig", "signature", "credential", "auth", "pass", "passwd", "pwd", "sk",
      "authorization", "bearer", "passphrase", "jwt", "session", "otp", "hmac",
      // Compounds written as one word; not every word ending in one above.
      "accesskey", "privatekey", "secretkey"};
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

namespace {

// Every "name=value" pair that follows one of "?&;#" (or starts `s`, when
// `first` says a pair does) with a secret name (IsSecretQueryName) shown
// with its value empty; a value ends at "&", ";" or "#". For texts whose
// query cannot be told from the rest.
std::string MaskPairs(std::string_view s, bool first) {
  std::string out;
  size_t i = 0;
  bool starts = first;
  while (i < s.size()) {
    size_t eq = s.find_first_of("?&;#=", i);
    if (starts && eq != std::string_view::npos && s[eq] == '=' &&
        IsSecretQueryName(FormDecode(s.substr(i, eq - i)))) {
      out.append(s.substr(i, eq + 1 - i));
      size_t end = s.find_first_of("&;#", eq + 1);
      if (end == std::string_view::npos) return out;
      out += s[end];
      i = end + 1;
      continue;
    }
    size_t next = s.find_first_of("?&;#", i);
    if (next == std::string_view::npos) return out.append(s.substr(i));
    out.append(s.substr(i, next + 1 - i));
    i = next + 1;
    starts = true;
  }
  return out;
}

}  // namespace

std::string RedactedUnparsedUrl(std::string_view text) {
  size_t sep = text.find("//");
  if (sep == std::string_view::npos) return std::string(text);
  const size_t from = sep + 2;
  std::string out(text);
  size_t host = from;      // where the host starts in `out`
  bool query_cut = false;  // the cut took a "?": a pair may start the host
  if (size_t at = text.rfind('@'); at != std::string_view::npos && at >= from) {
    // A password may hold "/", "?" or "#": all up to the last "@" goes. A
    // colon past the first "@" is no password's: the user before that "@"
    // goes too, as a lone user does in a URL that parses (which the masked
    // text may be).
    size_t colon = text.find(':', from);
    size_t cut = colon < text.find('@', from) ? colon + 1 : from;
    out = std::string(text.substr(0, cut)) + "xxxxx" + std::string(text.substr(at));
    query_cut = text.substr(cut, at - cut).find('?') != std::string_view::npos;
    host = cut + 6;
  }
  // The cut may have taken the "?" of a query whose pairs follow the "@":
  // secret values go by the word rule wherever a pair may start.
  return out.substr(0, host) + MaskPairs(std::string_view(out).substr(host), query_cut);
}

namespace {

// A URL that parses, `url` read from `text`, shown as written (the scheme's
// case included) with its parts masked; `from` is where the authority starts.
std::string MaskParsed(std::string_view text, size_t from, const Url& url) {
  std::string out(text.substr(0, from));
  std::string_view rest = text.substr(from);
  if (!url.userinfo.empty()) {
    out += MaskUserinfo(url.userinfo) + "@";
    rest.remove_prefix(url.userinfo.size() + 1);
  }
  size_t tail = rest.find_first_of("/?#");
  if (tail == std::string_view::npos) return out + std::string(rest);
  return out + std::string(rest.substr(0, tail)) + MaskAfterAuthority(rest.substr(tail));
}

}  // namespace

std::string RedactedAddress(std::string_view text) {
  size_t from = 0;
  if (size_t sep = text.find("//"); sep != std::string_view::npos) {
    if (sep == 0 || (text[sep - 1] == ':' && IsScheme(text.substr(0, sep - 1)))) from = sep + 2;
  }
  if (from > 0) {
    if (auto url = ParseUrl(text)) return MaskParsed(text, from, *url);
    // The cut of a text that is no URL may take away what kept it from
    // parsing: then it is a URL, and masked as one, so that it masks to
    // itself (a query before the cut has its secret values shown empty).
    std::string shown = RedactedUnparsedUrl(text);
    if (auto url = ParseUrl(shown)) return MaskParsed(shown, from, *url);
    return shown;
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

std::string MaskUrlPasswords(std::string_view text) {
  std::string out;
  size_t done = 0;  // the text before this is in `out`
  for (size_t sep = text.find("://"); sep != std::string_view::npos;
       sep = text.find("://", sep + 3)) {
    size_t s = sep;
    while (s > 0 && (std::isalnum(static_cast<unsigned char>(text[s - 1])) ||
                     std::strchr("+-.", text[s - 1]) != nullptr)) {
      --s;
    }
    while (s < sep && !IsLetter(text[s])) ++s;
    if (s == sep || s < done) continue;
    const size_t from = sep + 3;
    size_t end = text.find_first_of("/?# \t\r\n\"'<>`", from);
    if (end == std::string_view::npos) end = text.size();
    std::string_view authority = text.substr(from, end - from);
    size_t at = authority.rfind('@');
    size_t colon = authority.find(':');
    if (at == std::string_view::npos || colon > at) continue;
    out.append(text.substr(done, from + colon + 1 - done));
    out += "xxxxx";
    done = from + at;
  }
  return out.append(text.substr(done));
}

void RegisterAddressSecrets(std::string_view text) {
  auto add = [](std::string_view value) {
    secrets::Register(value);
    secrets::Register(FormDecode(value));
  };
  const size_t sep = text.find("//");
  if (auto url = ParseUrl(text); url && !url->userinfo.empty()) {
    size_t colon = url->userinfo.find(':');
    add(colon == std::string::npos ? url->userinfo : url->userinfo.substr(colon + 1));
  } else {
    // As the masks read it: past "//" up to the last "@" of the text; without
    // "//" only a password in the authority, since a name may hold "@".
    std::string_view rest = text.substr(sep == std::string_view::npos ? 0 : sep + 2);
    if (sep == std::string_view::npos) rest = rest.substr(0, rest.find_first_of("/?#"));
    size_t at = rest.rfind('@');
    std::string_view user = rest.substr(0, at == std::string_view::npos ? 0 : at);
    size_t colon = user.find(':');
    if (colon != std::string_view::npos) {
      add(user.substr(colon + 1));
    } else if (sep != std::string_view::npos) {
      add(user);
    }
  }
  // Every pair after "?", "&", ";" or "#" whose name is secret.
  for (size_t i = 0; i < text.size(); ++i) {
    if (std::string_view("?&;#").find(text[i]) == std::string_view::npos) continue;
    size_t eq = text.find_first_of("=?&;#", i + 1);
    if (eq == std::string_view::npos || text[eq] != '=') continue;
    if (!IsSecretQueryName(FormDecode(text.substr(i + 1, eq - i - 1)))) continue;
    size_t end = text.find_first_of("&;#", eq + 1);
    add(text.substr(eq + 1, end == std::string_view::npos ? end : end - eq - 1));
  }
}

std::string RedactedUrl(const Url& url) {
  Url u = url;
  if (!u.userinfo.empty()) u.userinfo = MaskUserinfo(u.userinfo);
  u.raw_query = MaskQuery(u.raw_query);
  return u.String();
}

}  // namespace vurn::http
