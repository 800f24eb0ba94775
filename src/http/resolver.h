// The seam between the HTTP transport and the name resolution of its dialer.
#pragma once

#include <string>

namespace vurn::http {

// Picks the address to dial for a host name: an IP address literal, or the
// host unchanged when nothing is known (the system resolver takes over).
// Never fails. Called from several threads at once.
class HostResolver {
 public:
  virtual ~HostResolver() = default;
  virtual std::string ResolveHost(const std::string& host) = 0;
};

}  // namespace vurn::http
