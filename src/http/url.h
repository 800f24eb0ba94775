// Absolute http and https URLs as the transport sends them: the path and the
// query travel exactly as written (nothing is cleaned or re-escaped), and the
// host keeps the form it was written in. A value type.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vurn::http {

struct Url {
  std::string scheme;     // lower case: "http" or "https" (others parse, the transport refuses)
  std::string userinfo;   // as written, without "@"; empty when absent
  std::string host;       // as written, without the port; an IPv6 literal keeps its brackets
  std::string port;       // digits as written; empty when absent
  std::string raw_path;   // as written (escaped); may be empty
  std::string path;       // raw_path with its percent-escapes decoded
  std::string raw_query;  // after "?", as written; empty for none or a bare "?"
  std::string fragment;   // after "#", as written; never sent

  // The host with ":" and the port when the URL gives one: the Host header.
  std::string HostPort() const;
  // The host without IPv6 brackets: the name to resolve and to verify.
  std::string Hostname() const;
  // The port, or 443 for https and 80 otherwise (also when `port` is no
  // number of 0-65535, which ParseUrl never leaves there).
  int PortOrDefault() const;
  // raw_path ("/" when empty), then "?" and raw_query when it is not empty.
  std::string RequestUri() const;
  // The URL without its fragment.
  std::string String() const;
};

// Parses an absolute URL ("scheme://host[:port][path][?query][#fragment]").
// Fails with a text naming the URL for a missing scheme or host, a bad port,
// a bad percent-escape, or a blank or control byte anywhere.
Result<Url> ParseUrl(std::string_view text);

// Null, or `invalid host "<host>"` for a host a URL reader takes for an IPv4
// address in one of its loose forms ("010.1.2.3", "1.2.3", "0x7f.1",
// "1.2.3.4.5"): its last dot-separated label (a trailing dot aside) is all
// digits or starts with "0x", and it is no strict IP literal (IPv6 with a
// zone included). Resolvers and libcurl each read such a text their own
// way, so none dials it. `host` is without brackets (as Url::Hostname gives
// it).
Err CheckDialHost(std::string_view host);

// Resolves a reference (a Location value) against `base` by the rules of
// RFC 3986, removing dot segments from merged paths. Fails as ParseUrl.
Result<Url> ResolveReference(const Url& base, std::string_view ref);

// Decodes %XX escapes; fails on a malformed escape. "+" stays "+".
Result<std::string> PathUnescape(std::string_view s);

// A form or query key or value as text: "+" is a blank and %XX a byte; a
// malformed escape stays as written. For reading names, never fails.
std::string FormDecode(std::string_view s);

// The escaping of the names a client puts into URLs. Paths and queries
// carry names as users typed them; written raw, a name holding "/", "?", "#"
// or a ".." segment would reach another endpoint, so every client forms its
// URLs with these two. Ordinary names, IP addresses and ids come out
// byte-identical. Both are pure functions, safe from any thread.

// `name` as exactly one path segment: every byte outside RFC 3986's pchar
// set (letters, digits, "-._~", "!$&'()*+,;=", ":" and "@"), and "%", is
// written as %XX with upper-case hex digits; a whole segment "." or ".." is
// written "%2E" or "%2E%2E". The empty name stays empty.
std::string EscapePathSegment(std::string_view name);

// A name of "/"-separated components (a repository such as "team/web"):
// each component escaped as one segment, the "/" kept between them, so
// empty and dot components stay components ("a//b", "a/%2E%2E").
std::string EscapeSlashedName(std::string_view name);

// `value` as a query value that cannot change the query's structure or
// break the request line: "&", "#", "%", "+", "=", the blank, control bytes
// and bytes above 0x7E are written as %XX; everything else stays as it is
// (so "collectedAtNano:asc" or "a/b?c" are unchanged).
std::string EscapeQueryValue(std::string_view value);

// A form value: letters, digits and "-_.~" stay, a blank becomes "+",
// every other byte "%XX" with upper-case hexadecimal digits.
std::string EscapeForm(std::string_view s);

// A form as "key=value" pairs joined by "&": keys in byte order, the values
// of a key in their order, each escaped by EscapeForm; "" for no values.
std::string EncodeForm(const std::map<std::string, std::vector<std::string>>& form);

}  // namespace vurn::http
