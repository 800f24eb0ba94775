// Names from the system's hosts file.
//
// The parsed file is kept in a cache per path for the whole process. The cache
// looks at the file at most every 5 s, and parses it again only when its
// modification time or size has changed; a file that cannot be opened leaves
// the cache as it was. No call fails and every call may come from several
// threads at once (one lock per cache serialises them).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vurn::fastdialer::hosts {

inline constexpr char kHostsFile[] = "/etc/hosts";

// The canonical text of an address literal, or nothing when `field` is none:
// IPv4 (four dotted decimal numbers up to 255, leading zeros allowed) or IPv6
// with an optional "%zone". IPv4 and IPv4-mapped IPv6 come back dotted without
// leading zeros, other IPv6 in the RFC 5952 form, a non-empty zone after "%".
std::optional<std::string> ParseLiteralIP(std::string_view field);

// The cache key of a name: ASCII letters lower-cased, and a dot appended when
// the name holds a dot but does not end with one.
std::string AbsDomainName(std::string_view name);

// One hosts file and its parsed entries. Not copyable (it holds its lock).
class HostsCache {
 public:
  // Monotonic time for the 5 s rule; tests inject their own.
  using Clock = std::function<std::chrono::nanoseconds()>;

  explicit HostsCache(std::string path, Clock clock = nullptr);
  HostsCache(const HostsCache&) = delete;
  HostsCache& operator=(const HostsCache&) = delete;

  // The addresses the file gives `host`, in file order; a new list, empty when
  // the name has none or there is no file.
  std::vector<std::string> Lookup(std::string_view host);

 private:
  void Refresh();

  const std::string path_;
  const Clock clock_;
  std::mutex mu_;
  std::map<std::string, std::vector<std::string>> by_name_;
  std::chrono::nanoseconds expire_{0};
  int64_t mtime_ns_ = 0;
  int64_t size_ = 0;
};

// The process-wide cache of the file at `path`; the same object for the same
// path for as long as the process runs.
HostsCache& SharedCache(const std::string& path);

// The addresses that "/etc/hosts" gives `host` (see HostsCache::Lookup).
std::vector<std::string> LookupStaticHost(const std::string& host);

}  // namespace vurn::fastdialer::hosts
