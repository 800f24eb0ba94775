/*
 * Splits URL text into a Url, joins it again, and escapes names to go into one. ParseUrl cuts the
 * text at its delimiters, keeps the raw pieces and adds a decoded copy of the path.
 * ResolveReference only builds a full text and hands it to ParseUrl, so a resolved reference
 * passes the same checks as a typed one. The Url methods join the raw pieces and leave the decoded
 * path out, which keeps the original escapes intact. The escaping functions go byte by byte, each
 * with its own set of bytes to keep.
 */
#include "http/url.h"

#include <fmt/core.h>

#include <cstring>
#include <vector>

#include "base/echo.h"
#include "ctype/ctype.h"
#include "ctype/ip.h"
#include "ctype/number.h"
#include "http/redact.h"

namespace vurn::http {

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The unsigned parameter keeps both table indexes within 0-15 for bytes above 0x7F too. "/" is
// 0x2F and comes out as "%2F".
void AppendEscaped(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// RFC 3986 pchar: unreserved, sub-delims, ":" and "@".
bool IsPchar(unsigned char c) {
  return IsUnreserved(c) ||
         std::string_view("!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

// "%" is refused, so a value that is already escaped is escaped once more: "%41" becomes "%2541"
// and decodes to the text that was given.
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

// The URL failed to parse, so no part of it is known to be no password.
Err Invalid(std::string_view text, std::string_view why) {
  return MakeError(fmt::format("parse \"{}\": {}", RedactedUnparsedUrl(text), why));
}

// Checks which characters occur, not whether a bracketed text is a real address. Outside brackets
// ":" is refused. NUL must be ruled out before, as ParseUrl does, because strchr would match it at
// the end of its list.
bool ValidHost(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    for (char c : host.substr(1, host.size() - 2)) {
      bool ok = ctype::HexDigit(c) >= 0 || c == ':' || c == '.' || c == '%' || IsUnreserved(c);
      if (!ok) return false;
    }
    return true;
  }
  for (unsigned char c : host) {
    if (!IsUnreserved(c) && std::strchr("!$&'()*+,;=%", c) == nullptr) return false;
  }
  return true;
}

// Removes "." and ".." segments (RFC 3986, 5.2.4).
std::string RemoveDotSegments(std::string_view in) {
  std::vector<std::string_view> out;
  bool absolute = !in.empty() && in.front() == '/';
  bool trailing = false;
  size_t i = absolute ? 1 : 0;
  // The bound includes in.size() so that a final "/" yields one more, empty segment, and "/a/"
  // keeps its slash.
  while (i <= in.size()) {
    size_t j = in.find('/', i);
    if (j == std::string_view::npos) j = in.size();
    std::string_view seg = in.substr(i, j - i);
    trailing = false;
    if (seg == ".") {
      trailing = true;
    } else if (seg == "..") {
      // A ".." with nothing left to remove is dropped, so a path cannot climb above its root:
      // "/../a" gives "/a".
      if (!out.empty()) out.pop_back();
      trailing = true;
    } else {
      out.push_back(seg);
    }
    i = j + 1;
  }
  std::string path = absolute ? "/" : "";
  for (size_t k = 0; k < out.size(); ++k) {
    if (k > 0) path += '/';
    path += out[k];
  }
  // A path that ended in a dot segment names a directory and keeps a final slash: "/a/b/.." gives
  // "/a/". The test of the last character stops "/.." from becoming "//".
  if (trailing && (path.empty() || path.back() != '/')) path += '/';
  return path;
}

}  // namespace

std::string Url::HostPort() const { return port.empty() ? host : host + ":" + port; }

std::string Url::Hostname() const {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

int Url::PortOrDefault() const {
  if (auto n = ctype::ParseUint64(port); n && *n <= 65535) return static_cast<int>(*n);
  return scheme == "https" ? 443 : 80;
}

std::string Url::RequestUri() const {
  std::string uri = raw_path.empty() ? "/" : raw_path;
  if (!raw_query.empty()) uri += "?" + raw_query;
  return uri;
}

std::string Url::String() const {
  std::string s = scheme + "://";
  if (!userinfo.empty()) s += userinfo + "@";
  s += HostPort() + raw_path;
  if (!raw_query.empty()) s += "?" + raw_query;
  return s;
}

Result<std::string> PathUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must exist before they are read. For "%4" the sum is 2, the size is 2, and the
    // error quotes the "%4" that is there, since substr stops at the end.
    if (i + 2 >= s.size()) {
      return Fail(MakeError(fmt::format("invalid URL escape \"{}\"", s.substr(i, 3))));
    }
    int hi = ctype::HexDigit(s[i + 1]);
    int lo = ctype::HexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) {
      return Fail(MakeError(fmt::format("invalid URL escape \"{}\"", s.substr(i, 3))));
    }
    // The result may hold any byte, "/" included: "a%2Fb" decodes to "a/b", so segments can no
    // longer be told apart in the decoded text.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string FormDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    int hi = -1, lo = -1;
    if (s[i] == '%' && i + 2 < s.size()) {
      hi = ctype::HexDigit(s[i + 1]);
      lo = ctype::HexDigit(s[i + 2]);
    }
    // A "+" that came from "%2B" never gets here, because the escape is consumed whole. In "%%41"
    // the first "%" has no valid digits and is copied, then "%41" decodes, giving "%A".
    if (s[i] == '+') {
      out += ' ';
    } else if (hi >= 0 && lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

Result<Url> ParseUrl(std::string_view text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return Fail(Invalid(text, "invalid character in URL"));
  }
  Url u;
  size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) {
    return Fail(Invalid(text, "missing protocol scheme"));
  }
  u.scheme = ctype::ToLower(text.substr(0, colon));
  for (char c : u.scheme) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
      return Fail(Invalid(text, "invalid scheme"));
    }
  }
  std::string_view rest = text.substr(colon + 3);
  // The fragment is cut first, then the query, then the path: a fragment may hold "?" and "/", and
  // a query may hold "/".
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  if (slash != std::string_view::npos) u.raw_path = std::string(rest.substr(slash));
  // The last "@" ends the userinfo, so "a@b@host" has the userinfo "a@b" and the host "host".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    u.userinfo = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  std::string_view hostpart = authority;
  size_t port_colon = std::string_view::npos;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return Fail(Invalid(text, "missing ']' in host"));
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return Fail(Invalid(text, "invalid host"));
      port_colon = close + 1;
    }
  } else {
    // An IPv6 address without brackets does not get through: "fe80::1" is cut into "fe80:" and
    // "1", and ValidHost refuses the colon left in the host.
    port_colon = authority.rfind(':');
  }
  if (port_colon != std::string_view::npos) {
    hostpart = authority.substr(0, port_colon);
    std::string_view port = authority.substr(port_colon + 1);
    if (!port.empty()) {
      auto n = ctype::ParseUint64(port);
      // The length limit turns away zero-padded ports such as "000080". A bare "host:" skips these
      // checks and leaves the port empty.
      if (!n || *n > 65535 || port.size() > 5) return Fail(Invalid(text, "invalid port"));
    }
    u.port = std::string(port);
  }
  if (!ValidHost(hostpart)) return Fail(Invalid(text, "missing or invalid host"));
  u.host = std::string(hostpart);
  auto path = PathUnescape(u.raw_path);
  if (!path) return Fail(Invalid(text, ErrText(path.error())));
  u.path = *path;
  return u;
}

Err CheckDialHost(std::string_view host) {
  std::string_view name = host;
  if (name.size() > 1 && name.back() == '.') name.remove_suffix(1);
  // Without a dot rfind gives npos, and adding 1 wraps to 0, so the whole name is the last label.
  std::string_view last = name.substr(name.rfind('.') + 1);
  const bool numeric =
      ctype::IsType(ctype::DIGIT, last) || ctype::ToLower(last.substr(0, 2)) == "0x";
  if (!numeric) return nullptr;
  // An IPv6 literal may end in a dotted IPv4 tail or a zone holding dots.
  if (ctype::ParseIp(host, {.zone = true})) return nullptr;
  return MakeError(fmt::format("invalid host \"{}\"", Echo(host)));
}

Result<Url> ResolveReference(const Url& base, std::string_view ref) {
  size_t scheme_end = ref.find(':');
  size_t first_delim = ref.find_first_of("/?#");
  // A colon marks a scheme only when it comes before any "/", "?" or "#": "x/a:b" and "?t=1:2" are
  // relative.
  if (scheme_end != std::string_view::npos && scheme_end > 0 &&
      (first_delim == std::string_view::npos || scheme_end < first_delim)) {
    return ParseUrl(ref);
  }
  // Only the scheme is taken from the base here; its userinfo, host and port are not.
  if (ref.substr(0, 2) == "//") return ParseUrl(base.scheme + ":" + std::string(ref));
  std::string_view frag;
  if (size_t hash = ref.find('#'); hash != std::string_view::npos) {
    frag = ref.substr(hash);
    ref = ref.substr(0, hash);
  }
  std::string path_part(ref);
  std::string query;
  bool has_query = false;
  if (size_t q = path_part.find('?'); q != std::string::npos) {
    query = path_part.substr(q + 1);
    path_part.resize(q);
    has_query = true;
  }
  std::string path;
  // "?p=2" keeps the base's path and replaces its query, while "#x" keeps both. A bare "?" counts
  // as a query and drops the base's.
  if (path_part.empty()) {
    path = base.raw_path;
    if (!has_query) query = base.raw_query;
  } else if (path_part.front() == '/') {
    path = RemoveDotSegments(path_part);
  } else {
    std::string dir = base.raw_path.empty() ? "/" : base.raw_path;
    // Drops what follows the last slash: base "/a/b" with "../c" merges to "/a/../c", which
    // reduces to "/c".
    dir.resize(dir.rfind('/') + 1);
    path = RemoveDotSegments(dir + path_part);
  }
  Url prefix = base;
  prefix.raw_path.clear();
  prefix.raw_query.clear();
  std::string text = prefix.String() + path;
  if (!query.empty() || has_query) text += "?" + query;
  text += frag;
  return ParseUrl(text);
}

std::string EscapePathSegment(std::string_view name) {
  // Dot segments are removed by servers and proxies; escaped they are names.
  if (name == ".") return "%2E";
  if (name == "..") return "%2E%2E";
  return EscapeUnless(name, IsPchar);
}

std::string EscapeSlashedName(std::string_view name) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t slash = name.find('/', start);
    // On the last component slash is npos, and substr clamps the huge length to the end of the
    // name.
    out += EscapePathSegment(name.substr(start, slash - start));
    if (slash == std::string_view::npos) return out;
    out += '/';
    start = slash + 1;
  }
}

std::string EscapeQueryValue(std::string_view value) { return EscapeUnless(value, KeepInQuery); }

std::string EscapeForm(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (IsUnreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

std::string EncodeForm(const std::map<std::string, std::vector<std::string>>& form) {
  std::string out;
  for (const auto& [key, values] : form) {
    for (const std::string& value : values) {
      // Each pair writes at least "=", so out is empty only before the first one. A key without
      // values adds nothing.
      if (!out.empty()) out += '&';
      out += EscapeForm(key) + "=" + EscapeForm(value);
    }
  }
  return out;
}

}  // namespace vurn::http
