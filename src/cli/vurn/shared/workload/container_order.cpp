#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/vurn/shared/workload/workload.h"
#include "ctype/ip.h"

namespace vurn {

namespace {

// The 16-byte form of an address text (IPv4 in its IPv4-mapped form), or
// nothing. The platform writes addresses plainly, so the strict rule.
std::optional<std::array<uint8_t, 16>> IpBytes(const std::string& text) {
  auto ip = ctype::ParseIp(text);
  if (!ip) return std::nullopt;
  return ip->bytes;
}

}  // namespace

bool sortContainer(const vurnsdk::ContainerInfo& a, const vurnsdk::ContainerInfo& b) {
  if (a.Stack != b.Stack) return a.Stack < b.Stack;
  if (a.Service != b.Service) return a.Service < b.Service;
  auto ab = IpBytes(a.Ip);
  auto bb = IpBytes(b.Ip);
  // Addresses before the rest: comparing an address with a text by text
  // would make a cycle out of three records, and no order at all.
  if (ab.has_value() != bb.has_value()) return ab.has_value();
  if (ab && *ab != *bb) return *ab < *bb;
  return a.Ip < b.Ip;
}

}  // namespace vurn
