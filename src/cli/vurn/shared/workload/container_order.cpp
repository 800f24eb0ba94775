#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "cli/vurn/shared/workload/workload.h"
#include "ctype/ip.h"

namespace vurn {

namespace {

// The 16-byte form of an address text (IPv4 in its IPv4-mapped form); 0 bytes
// when the text is no address. The platform writes addresses plainly, so the
// strict rule: any other text is ordered as text.
size_t IpBytes(const std::string& text, std::array<unsigned char, 16>& out) {
  auto ip = ctype::ParseIp(text);
  if (!ip) return 0;
  std::memcpy(out.data(), ip->bytes.data(), 16);
  return 16;
}

}  // namespace

bool sortContainer(const vurnsdk::ContainerInfo& a, const vurnsdk::ContainerInfo& b) {
  if (a.Stack != b.Stack) return a.Stack < b.Stack;
  if (a.Service != b.Service) return a.Service < b.Service;
  std::array<unsigned char, 16> ab, bb;
  size_t n = std::min(IpBytes(a.Ip, ab), IpBytes(b.Ip, bb));
  for (size_t i = 0; i < n; ++i) {
    if (ab[i] != bb[i]) return ab[i] < bb[i];
  }
  return a.Ip < b.Ip;
}

}  // namespace vurn
