// Service and container references as users type them on the command line.
// Pure functions (parseContainer calls only the lookup it is given); safe
// from several threads when the lookup is.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vurn {

struct ServiceRef {
  std::string stack;  // empty: the caller's default stack
  std::string service;
};

// "SERVICE" gives an empty stack; "STACK/SERVICE" both names, either of which
// may be empty. Two or more slashes fail with ErrBadArgs wrapped as
// "<ref> cannot be recognized".
Result<ServiceRef> parseService(std::string_view ref);

// An IP address literal: dotted-decimal IPv4 (four decimal parts, no leading
// zeros, no short or octal forms) or IPv6 (no zone).
struct IpLiteral {
  // IPv4, or IPv6 that maps an IPv4 address.
  bool is_v4 = false;
  // The dotted-decimal form for is_v4, else the IPv6 form.
  std::string text;
};
std::optional<IpLiteral> ParseIpLiteral(std::string_view text);

// The one platform call parseContainer makes: the IP addresses of the
// containers of a service (an empty stack for the default one), or the
// call's error. The platform client's service inspection serves it.
using ContainerIpsLookup = std::function<Result<std::vector<std::string>>(
    const std::string& stack, const std::string& service)>;

// A container given as an IPv4 literal (the lookup is not called) or as a
// service reference whose service has exactly one container.
//  - another IPv6 literal: ErrBadArgs wrapped as "<ref> is not container ipv4 ip";
//  - parseService's error and the lookup's error are returned unchanged;
//  - no container: ErrArgsAmbiguous wrapped as "zero containers for '<ref>',
//    please specify valid service name"; several: ErrArgsAmbiguous wrapped as
//    "multiple containers for '<ref>', please specify container ip instead".
Result<std::string> parseContainer(const ContainerIpsLookup& containerIps, std::string_view ref);

}  // namespace vurn
