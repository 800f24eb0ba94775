/*
 * Turns typed references into service names or one container address. parseContainer tries the
 * text as an IP literal first and only then as a service reference, whose addresses it gets from
 * the caller's lookup.
 */
#include "cli/vurn/shared/refs/refs.h"

#include "base/echo.h"
#include "ctype/ip.h"
#include "errors/errors.h"

namespace vurn {

Result<ServiceRef> parseService(std::string_view ref) {
  size_t first = ref.find('/');
  if (first == std::string_view::npos) return ServiceRef{"", std::string(ref)};
  // "a/b/c" fails here; "/api" passes with an empty stack.
  if (ref.find('/', first + 1) != std::string_view::npos) {
    return Fail(errors::Wrapf(errors::ErrBadArgs, "{} cannot be recognized", Echo(ref)));
  }
  return ServiceRef{std::string(ref.substr(0, first)), std::string(ref.substr(first + 1))};
}

std::optional<IpLiteral> ParseIpLiteral(std::string_view text) {
  // The platform writes container addresses plainly: no zone, no leading
  // zeros, and an IPv4-mapped IPv6 address is the IPv4 one.
  auto ip = ctype::ParseIp(text);
  if (!ip) return std::nullopt;
  return IpLiteral{ip->Is4(), ctype::IpText(*ip)};
}

Result<std::string> parseContainer(const ContainerIpsLookup& containerIps, std::string_view ref) {
  if (auto ip = ParseIpLiteral(ref)) {
    if (ip->is_v4) return ip->text;
    return Fail(errors::Wrapf(errors::ErrBadArgs, "{} is not container ipv4 ip", Echo(ref)));
  }
  auto names = parseService(ref);
  if (!names) return Fail(names.error());
  auto ips = containerIps(names->stack, names->service);
  if (!ips) return Fail(ips.error());
  if (ips->empty()) {
    return Fail(errors::Wrapf(errors::ErrArgsAmbiguous,
                              "zero containers for '{}', please specify valid service name",
                              Echo(ref)));
  }
  if (ips->size() > 1) {
    return Fail(errors::Wrapf(errors::ErrArgsAmbiguous,
                              "multiple containers for '{}', please specify container ip instead",
                              Echo(ref)));
  }
  return ips->front();
}

}  // namespace vurn
