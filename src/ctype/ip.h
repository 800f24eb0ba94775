// The one reader of IP address literals. Each caller states the rule its
// input follows. The strict rule takes what inet_pton takes, but reads the
// text as given: an embedded NUL makes it no address instead of ending it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vurn::ctype {

struct IpRules {
  // A zone after an IPv6 address: everything after the first "%", possibly
  // empty and otherwise unchecked. IPv4 never takes one.
  bool zone = false;
  // IPv4 parts of any length with leading zeros ("010" is 10, never octal),
  // and IPv6 groups longer than four digits when the extra ones are zeros.
  // Without it an IPv4 part is "0" or starts with 1-9, and an IPv6 group has
  // at most four digits.
  bool leading_zeros = false;
};

// An address: IPv4 as four dotted decimal parts, IPv6 as eight groups of hex
// digits with at most one "::" and an optional dotted IPv4 tail.
struct Ip {
  std::array<uint8_t, 16> bytes{};  // IPv4 in its IPv4-mapped IPv6 form
  bool v4 = false;                  // written as dotted IPv4
  std::string_view zone;            // a view into the parsed text; empty when none

  // Written as IPv4, or an IPv6 address that maps one ("::ffff:a.b.c.d").
  bool Is4() const;
};

// The address `text` writes under `rules`, or nothing when it writes none.
std::optional<Ip> ParseIp(std::string_view text, IpRules rules = {});

// The canonical text of `ip`, without its zone: dotted decimal for Is4(),
// else lower-case IPv6 with the first longest run of two or more zero
// groups written "::".
std::string IpText(const Ip& ip);

}  // namespace vurn::ctype
