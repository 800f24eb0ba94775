/*
 * Answers host name lookups from a hosts file that is kept parsed in memory. Lookup takes the
 * cache's lock, lets Refresh decide whether the file must be read again, then searches the map
 * that ParseHosts and ParseLine built. Names pass through AbsDomainName both when stored and when
 * looked up, so both sides must keep using it. SharedCache hands out one cache per path, so
 * callers of the same path share its lock and map.
 */
#include "fastdialer/hosts/hosts.h"

#include <sys/stat.h>

#include <memory>
#include <utility>

#include "ctype/ctype.h"
#include "ctype/ip.h"
#include "file/file.h"

namespace vurn::fastdialer::hosts {
namespace {

constexpr std::chrono::seconds kRecheck{5};
// The line reader's buffer holds 4096 bytes, line feed included.
constexpr size_t kMaxLine = 4095;

bool IsFieldSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

using ByName = std::map<std::string, std::vector<std::string>>;

void ParseLine(std::string_view line, ByName& by_name) {
  if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsFieldSpace(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !IsFieldSpace(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  if (fields.size() < 2) return;
  auto addr = ParseLiteralIP(fields[0]);
  if (!addr) return;
  for (size_t k = 1; k < fields.size(); ++k) by_name[AbsDomainName(fields[k])].push_back(*addr);
}

// Far beyond any real hosts file, and a bound on what a strange one costs.
constexpr size_t kMaxHostsBytes = size_t{16} << 20;

// False when the file cannot be opened or read, or is no regular file; `out`
// is then untouched.
bool ReadFile(const std::string& path, std::string& out) {
  auto text = file::ReadWhole(path, {.max_bytes = kMaxHostsBytes});
  if (!text) return false;
  out = std::move(*text);
  return true;
}

ByName ParseHosts(std::string_view data) {
  ByName by_name;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t lf = data.find('\n', pos);
    size_t end = lf == std::string_view::npos ? data.size() : lf;
    // Lines before the over-long one stay in the result.
    if (end - pos > kMaxLine) break;  // an over-long line ends the reading
    ParseLine(data.substr(pos, end - pos), by_name);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return by_name;
}

std::chrono::nanoseconds SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

std::optional<std::string> ParseLiteralIP(std::string_view field) {
  // A hosts file may write "010.0.0.1" and "fe80::1%eth0"; a zone with a
  // second "%" names no link.
  auto ip = ctype::ParseIp(field, {.zone = true, .leading_zeros = true});
  if (!ip || ip->zone.find('%') != std::string_view::npos) return std::nullopt;
  std::string text = ctype::IpText(*ip);
  if (!ip->zone.empty()) {
    text += '%';
    text += ip->zone;
  }
  return text;
}

std::string AbsDomainName(std::string_view name) {
  std::string key = ctype::ToLower(name);
  // The find proves the key non-empty, which back() needs.
  if (key.find('.') != std::string::npos && key.back() != '.') key += '.';
  return key;
}

HostsCache::HostsCache(std::string path, Clock clock)
    : path_(std::move(path)), clock_(clock ? std::move(clock) : Clock(SteadyNow)) {}

void HostsCache::Refresh() {
  const std::chrono::nanoseconds now = clock_();
  // An empty map ignores the expiry, so a file that appears or gains entries is noticed at the
  // next lookup.
  if (now < expire_ && !by_name_.empty()) return;
  struct stat st;
  int64_t mtime_ns = 0, size = 0;
  bool have_status = ::stat(path_.c_str(), &st) == 0;
  if (have_status) {
    mtime_ns = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    size = int64_t(st.st_size);
    if (mtime_ns == mtime_ns_ && size == size_) {
      expire_ = now + kRecheck;
      return;
    }
  }
  std::string data;
  // The expiry is not moved here, so a failed read is tried again once the old expiry has passed,
  // not 5 s later.
  if (!ReadFile(path_, data)) return;
  by_name_ = ParseHosts(data);
  expire_ = now + kRecheck;
  // Both values were taken before the read: if the file changes in between, the next check sees a
  // difference and parses again.
  mtime_ns_ = mtime_ns;
  size_ = size;
}

std::vector<std::string> HostsCache::Lookup(std::string_view host) {
  std::lock_guard<std::mutex> hold(mu_);
  Refresh();
  if (by_name_.empty()) return {};
  auto it = by_name_.find(AbsDomainName(host));
  if (it == by_name_.end()) return {};
  return it->second;
}

HostsCache& SharedCache(const std::string& path) {
  // Never destroyed: lookups may still run on detached threads at exit.
  static auto* mu = new std::mutex;
  static auto* caches = new std::map<std::string, std::unique_ptr<HostsCache>>;
  std::lock_guard<std::mutex> hold(*mu);
  // A new path creates an empty slot. The cache is filled in under the lock, so two first callers
  // cannot build two of them.
  auto& slot = (*caches)[path];
  if (!slot) slot = std::make_unique<HostsCache>(path);
  return *slot;
}

std::vector<std::string> LookupStaticHost(const std::string& host) {
  // The static reference spares later calls the lock and search in SharedCache.
  static HostsCache& cache = SharedCache(kHostsFile);
  return cache.Lookup(host);
}

}  // namespace vurn::fastdialer::hosts
