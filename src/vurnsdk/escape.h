// Escaping of the names the platform clients put into URLs.
//
// The platform's paths and queries carry names as users typed them. Written
// raw, a name holding "/", "?", "#" or a ".." segment would reach another
// endpoint under a valid signature, so every client forms its URLs with
// these. Ordinary names, IP addresses and ids come out byte-identical.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vurn::vurnsdk {

// `name` as exactly one path segment: every byte outside RFC 3986's pchar
// set (letters, digits, "-._~", "!$&'()*+,;=", ":" and "@"), and "%", is
// written as %XX with upper-case hex digits; a whole segment "." or ".." is
// written "%2E" or "%2E%2E". The empty name stays empty.
std::string EscapeSegment(std::string_view name);

// `value` as a query value that cannot change the query's structure or
// break the request line: "&", "#", "%", "+", "=", the blank, control bytes
// and bytes above 0x7E are written as %XX; everything else stays as it is
// (so "collectedAtNano:asc" or "a/b?c" are unchanged).
std::string EscapeQuery(std::string_view value);

}  // namespace vurn::vurnsdk
