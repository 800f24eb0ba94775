#include "cli/vurn/shared/refs/refs.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "base/echo.h"
#include "errors/errors.h"

namespace vurn {

Result<ServiceRef> parseService(std::string_view ref) {
  size_t first = ref.find('/');
  if (first == std::string_view::npos) return ServiceRef{"", std::string(ref)};
  if (ref.find('/', first + 1) != std::string_view::npos) {
    return Fail(errors::Wrapf(errors::ErrBadArgs, "{} cannot be recognized", Echo(ref)));
  }
  return ServiceRef{std::string(ref.substr(0, first)), std::string(ref.substr(first + 1))};
}

std::optional<IpLiteral> ParseIpLiteral(std::string_view text) {
  // inet_pton, unlike inet_aton, takes only the four-part decimal form.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::string s(text);
  char buf[INET6_ADDRSTRLEN] = {};
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    inet_ntop(AF_INET, &v4, buf, sizeof buf);
    return IpLiteral{true, buf};
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) != 1) return std::nullopt;
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(v6.s6_addr, kMapped, sizeof kMapped) == 0) {
    std::memcpy(&v4, v6.s6_addr + 12, 4);
    inet_ntop(AF_INET, &v4, buf, sizeof buf);
    return IpLiteral{true, buf};
  }
  inet_ntop(AF_INET6, &v6, buf, sizeof buf);
  return IpLiteral{false, buf};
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
