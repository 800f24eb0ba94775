#include "fastdialer/fastdialer.h"

#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

#include "file/file.h"
#include "http/fetch.h"
#include "http/url.h"

#ifndef VURN_HTTPDNS_ADDRESS
#define VURN_HTTPDNS_ADDRESS ""
#endif

namespace vurn::fastdialer {
namespace {

constexpr int64_t kTtlSeconds = 600;

// Addresses taken from outside carry no zone: a zone could smuggle any text
// into the address the transport is handed.
bool IsIPLiteral(std::string_view text) {
  return text.find('%') == std::string_view::npos && hosts::ParseLiteralIP(text).has_value();
}

// A host to dial that is already an address, zone and brackets allowed.
bool IsDialLiteral(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return hosts::ParseLiteralIP(host).has_value();
}

std::chrono::nanoseconds SystemNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
}

// Far beyond any real cache, and a bound on what a planted file costs.
constexpr size_t kMaxCacheBytes = size_t{4} << 20;

// The cache file's content, or nothing when it is missing, unreadable or not
// safe to trust: /tmp is shared, so only a regular file of our own that no one
// else can write is read, and a link is never followed.
std::optional<std::string> ReadCacheFile(const std::string& path) {
  auto text =
      file::ReadWhole(path, {.max_bytes = kMaxCacheBytes, .no_links = true, .own_only = true});
  if (!text) return std::nullopt;
  return std::move(*text);
}

bool DecodeEntry(const nlohmann::json& v, ipArray& out) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  if (auto ts = v.find("Timestamp"); ts != v.end() && !ts->is_null()) {
    if (ts->is_number_unsigned()) {
      if (ts->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) return false;
      out.Timestamp = int64_t(ts->get<uint64_t>());
    } else if (ts->is_number_integer()) {
      out.Timestamp = ts->get<int64_t>();
    } else {
      return false;
    }
  }
  if (auto ips = v.find("Ips"); ips != v.end() && !ips->is_null()) {
    if (!ips->is_array()) return false;
    for (const auto& ip : *ips) {
      if (!ip.is_string()) return false;
      // Anyone who could write the file could else steer dials anywhere.
      if (IsIPLiteral(ip.get_ref<const std::string&>())) out.Ips.push_back(ip.get<std::string>());
    }
  }
  return true;
}

// The file's entries, or nothing when the text is not the cache's JSON object.
std::optional<std::map<std::string, ipArray>> DecodeCache(const std::string& text) {
  try {
    auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) return std::nullopt;
    std::map<std::string, ipArray> out;
    for (const auto& [host, value] : doc.items()) {
      ipArray entry;
      if (!DecodeEntry(value, entry)) return std::nullopt;
      out[host] = std::move(entry);
    }
    return out;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> EncodeCache(const std::map<std::string, ipArray>& m) {
  try {
    // Ordered, so each entry keeps Timestamp before Ips; hosts come sorted from the map.
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    for (const auto& [host, entry] : m) {
      nlohmann::ordered_json e = nlohmann::ordered_json::object();
      e["Timestamp"] = entry.Timestamp;
      e["Ips"] = entry.Ips;
      doc[host] = std::move(e);
    }
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (...) {
    return std::nullopt;
  }
}

// Never takes over what someone else owns there, file or link; failures are
// silent, the cache is only a cache.
void WriteCacheFile(const std::string& path, const std::string& text) {
  (void)file::SaveWhole(
      path, text,
      {.links = file::Links::kReplace, .owner = file::Owner::kPrivate, .own_only = true});
}

// Set while this thread runs an HTTP DNS query, so a fetch that resolves
// through a fast dialer again cannot recurse without end.
thread_local bool in_query = false;

}  // namespace

FastDialer::FastDialer(Options options)
    : options_([&] {
        if (!options.clock) options.clock = SystemNow;
        return std::move(options);
      }()),
      hosts_(hosts::SharedCache(options_.hosts_file)) {}

int64_t FastDialer::UnixSeconds() const {
  return std::chrono::floor<std::chrono::seconds>(options_.clock()).count();
}

std::vector<std::string> FastDialer::getIps(const std::string& host) {
  const int64_t now = UnixSeconds();
  std::shared_lock<std::shared_mutex> hold(lock);
  auto it = m.find(host);
  if (it == m.end() || it->second.Timestamp < now - kTtlSeconds) return {};
  return it->second.Ips;
}

void FastDialer::SetIps(const std::string& host, std::vector<std::string> ips) {
  const int64_t now = UnixSeconds();
  std::unique_lock<std::shared_mutex> hold(lock);
  m[host] = ipArray{now, std::move(ips)};
}

void FastDialer::InitResolveInfoFromFile() {
  std::unique_lock<std::shared_mutex> hold(lock);
  auto text = ReadCacheFile(options_.cache_file);
  if (!text) return;
  auto entries = DecodeCache(*text);
  if (!entries) return;
  for (auto& [host, entry] : *entries) m[host] = std::move(entry);
}

void FastDialer::SaveResolveInfoToFile() {
  std::unique_lock<std::shared_mutex> hold(lock);
  auto text = EncodeCache(m);
  if (!text) return;
  WriteCacheFile(options_.cache_file, *text);
}

std::vector<std::string> FastDialer::GetIpsFromHttpDNS(const std::string& host) {
  if (!options_.fetch || in_query) return {};
  auto split = SplitHostPort(options_.resolver);
  std::string resolver_host = split ? split->first : options_.resolver;
  // A resolver named by host name would have to be resolved by this query itself.
  if (!IsDialLiteral(resolver_host) || resolver_host.find('%') != std::string::npos) return {};
  std::string url = "http://" + options_.resolver + "/d?dn=" + http::EscapeQueryValue(host);
  std::optional<std::string> body;
  in_query = true;
  try {
    body = options_.fetch(url, options_.lookup_limit);
  } catch (...) {
    body.reset();
  }
  in_query = false;
  if (!body || body->empty()) return {};
  std::vector<std::string> ips;
  std::string_view rest = *body;
  for (;;) {
    size_t semi = rest.find(';');
    std::string_view part = rest.substr(0, semi);
    if (IsIPLiteral(part)) ips.emplace_back(part);
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return ips;
}

std::vector<std::string> FastDialer::GetIps(const std::string& host) {
  if (auto ips = hosts_.Lookup(host); !ips.empty()) return ips;
  if (auto ips = getIps(host); !ips.empty()) return ips;
  InitResolveInfoFromFile();
  if (auto ips = getIps(host); !ips.empty()) return ips;
  auto ips = GetIpsFromHttpDNS(host);
  if (!ips.empty()) {
    SetIps(host, ips);
    SaveResolveInfoToFile();
  }
  return ips;
}

std::string FastDialer::resolveHost(const std::string& host) {
  if (IsDialLiteral(host)) return host;
  auto ips = GetIps(host);
  if (ips.empty()) return host;
  const int64_t t = options_.clock().count();
  const int64_t n = int64_t(ips.size());
  return ips[size_t(((t % n) + n) % n)];
}

std::optional<std::pair<std::string, std::string>> SplitHostPort(std::string_view address) {
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host;
  size_t open_from = 0, close_from = 0;
  if (!address.empty() && address[0] == '[') {
    size_t end = address.find(']');
    if (end == std::string_view::npos || end + 1 != colon) return std::nullopt;
    host = address.substr(1, end - 1);
    open_from = 1;
    close_from = end + 1;
  } else {
    host = address.substr(0, colon);
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (address.find('[', open_from) != std::string_view::npos) return std::nullopt;
  if (address.find(']', close_from) != std::string_view::npos) return std::nullopt;
  return std::make_pair(std::string(host), std::string(address.substr(colon + 1)));
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  std::string out;
  if (host.find(':') != std::string_view::npos) {
    out = "[";
    out += host;
    out += "]";
  } else {
    out = host;
  }
  out += ':';
  out += port;
  return out;
}

std::string DialTarget(const std::string& address, http::HostResolver& resolver) {
  auto split = SplitHostPort(address);
  if (!split) return address;
  return JoinHostPort(resolver.ResolveHost(split->first), split->second);
}

std::shared_ptr<FastDialer> NewFastDialer() {
  Options options;
  options.resolver = VURN_HTTPDNS_ADDRESS;
  options.fetch = http::FetchWithLimit;
  return std::make_shared<FastDialer>(std::move(options));
}

}  // namespace vurn::fastdialer
