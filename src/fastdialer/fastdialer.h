// The dialer's name resolution: the address that a transport connects to for
// a host name.
//
// A host is looked up, in this order, in the hosts file, in the dialer's
// memory cache, in the resolver cache file that all runs of the program share,
// and last through an HTTP DNS query. A name with several addresses gets one
// picked by the clock for each connection; a name nobody knows is dialled
// unchanged, so the system resolver takes over. No step reports an error:
// every failure falls through to the next step.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fastdialer/hosts/hosts.h"
#include "http/resolver.h"

namespace vurn::fastdialer {

inline constexpr char kCacheFile[] = "/tmp/vurn-host-cache.json";
inline constexpr std::chrono::milliseconds kLookupLimit{1000};

// GETs `url` and answers its whole body, or nothing on any failure or when
// `limit` (which covers the body too) runs out.
using Fetch = std::function<std::optional<std::string>(const std::string& url,
                                                       std::chrono::milliseconds limit)>;
// Wall-clock time since the Unix epoch.
using Clock = std::function<std::chrono::nanoseconds()>;

struct Options {
  std::string cache_file = kCacheFile;
  std::string hosts_file = hosts::kHostsFile;
  // The HTTP DNS service as "ip" or "ip:port" (IPv6 in brackets); empty, or a
  // host that is not an address literal, skips the query.
  std::string resolver;
  Fetch fetch;  // empty skips the query
  std::chrono::milliseconds lookup_limit = kLookupLimit;
  Clock clock;  // empty: the system clock
};

// One cached answer.
struct ipArray {
  int64_t Timestamp = 0;  // Unix seconds when it was stored
  std::vector<std::string> Ips;
};

// All operations may be called from several threads at once: the memory
// cache is under a reader/writer lock, and no lock is held across the steps
// of a lookup (two threads missing the same host both query, the later
// answer wins). Not copyable or movable (it holds its lock).
class FastDialer : public http::HostResolver {
 public:
  explicit FastDialer(Options options);
  FastDialer(const FastDialer&) = delete;
  FastDialer& operator=(const FastDialer&) = delete;

  // The addresses of `host`: from the hosts file (returned as they are,
  // nothing cached), the memory cache, the cache file, then the HTTP DNS
  // query, whose non-empty answer is stored and written to the cache file.
  // Possibly empty.
  std::vector<std::string> GetIps(const std::string& host);
  // The memory cache alone: empty when the host has no entry or it is more
  // than 600 s old.
  std::vector<std::string> getIps(const std::string& host);
  // Stores `ips` under `host` with the current time, replacing any entry.
  void SetIps(const std::string& host, std::vector<std::string> ips);
  // Merges the cache file into the memory cache (its entries replace those of
  // the same host, expired ones included). A missing, unsafe or undecodable
  // file changes nothing. The file is only used when it is a regular file
  // (never through a link) owned by the user and not writable by group or
  // others. Of its addresses only IP literals without a zone are kept, as of
  // the resolver's answers.
  void InitResolveInfoFromFile();
  // Writes the whole memory cache to the cache file: a new file of mode 0600
  // beside it, renamed over it, so a reader never meets a partial file. When
  // the path is another user's file or link, it is left alone and the write
  // is dropped; a link of one's own is replaced. Errors are ignored.
  void SaveResolveInfoToFile();
  // The HTTP DNS query: GET http://<resolver>/d?dn=<host> within the lookup
  // limit; the parts of the body between ";" that are IPv4 or IPv6 literals,
  // unchanged. Empty on any failure or when no resolver is set.
  std::vector<std::string> GetIpsFromHttpDNS(const std::string& host);
  // The address to dial for `host`: an address literal (also one in square
  // brackets) unchanged without any lookup; else one of GetIps(host) picked
  // by the clock's nanoseconds modulo their count; else `host` unchanged.
  std::string resolveHost(const std::string& host);

  std::string ResolveHost(const std::string& host) override { return resolveHost(host); }

 private:
  int64_t UnixSeconds() const;

  const Options options_;
  hosts::HostsCache& hosts_;
  std::map<std::string, ipArray> m;
  std::shared_mutex lock;
};

// "host:port" split in the standard form ("[v6]:port" for IPv6; the port may
// be empty); nothing when there is no port or the text is malformed.
std::optional<std::pair<std::string, std::string>> SplitHostPort(std::string_view address);
// The reverse: a host that holds a colon goes in square brackets.
std::string JoinHostPort(std::string_view host, std::string_view port);
// What to connect to for `address` ("host:port"): the resolver's pick for the
// host joined with the port, or `address` unchanged when it does not split.
std::string DialTarget(const std::string& address, http::HostResolver& resolver);

// The program's dialer: cache file kCacheFile, the hosts file "/etc/hosts",
// the built-in resolver address (empty by default: no query), the 1 s lookup
// limit, the system clock, and http::FetchWithLimit for the query (over the
// default transport, which resolves through the system, never a fast dialer).
std::shared_ptr<FastDialer> NewFastDialer();

}  // namespace vurn::fastdialer
