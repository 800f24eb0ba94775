#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "cli/vurn/shared/workload/workload.h"

namespace vurn {

namespace {

// The 16-byte form of an address text (IPv4 in its IPv4-mapped form); 0 bytes
// when the text is no address.
size_t IpBytes(const std::string& text, std::array<unsigned char, 16>& out) {
  in_addr v4;
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    out.fill(0);
    out[10] = out[11] = 0xff;
    std::memcpy(out.data() + 12, &v4, 4);
    return 16;
  }
  return inet_pton(AF_INET6, text.c_str(), out.data()) == 1 ? 16 : 0;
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
