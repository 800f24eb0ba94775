#include "http/proxy.h"

#include <fmt/core.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "ctype/ctype.h"
#include "ctype/ip.h"
#include "ctype/number.h"
#include "http/url.h"
#include "secrets/secrets.h"

namespace vurn::http {

namespace {

// The value, and the name it was found under (`upper` when neither is set).
std::string Env(const char* upper, const char* lower, std::string* from = nullptr) {
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      if (from != nullptr) *from = name;
      return v;
    }
  }
  if (from != nullptr) *from = upper;
  return "";
}

std::string Base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                  reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<int>(bytes.size()));
  return out;
}

// The proxy's "Basic" value libcurl builds from the address's user and
// password, decoded: a proxy that refuses may echo the request's headers.
// Registered as a whole (the user-only form "user:" too), so that its
// escaped forms are known as well.
void RegisterProxyBasic(const std::string& value) {
  if (value.empty()) return;
  auto url = ParseUrl(value.find("://") == std::string::npos ? "http://" + value : value);
  if (!url || url->userinfo.empty()) return;
  const std::string_view userinfo = url->userinfo;
  const size_t colon = userinfo.find(':');
  auto user = PathUnescape(userinfo.substr(0, colon));
  auto password = PathUnescape(colon == std::string_view::npos ? "" : userinfo.substr(colon + 1));
  if (!user || !password) return;
  secrets::Register(Base64(*user + ":" + *password));
  secrets::Register(Base64(*user + ":"));
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An IP address as 16 bytes (IPv4 mapped), with its family's bit length.
struct Ip {
  unsigned char bytes[16] = {};
  int bits = 0;
};

std::optional<Ip> ParseIp(std::string_view s) {
  // A zone names the link, not another address: "fe80::1%eth0" is fe80::1.
  auto parsed = ctype::ParseIp(s, {.zone = true});
  if (!parsed) return std::nullopt;
  Ip ip;
  std::memcpy(ip.bytes, parsed->bytes.data(), 16);
  ip.bits = parsed->v4 ? 32 : 128;
  return ip;
}

bool IsLoopback(const Ip& ip) {
  if (ip.bits == 32) return ip.bytes[12] == 127;
  static const unsigned char kOne[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(ip.bytes, kOne, 16) == 0;
}

bool InPrefix(const Ip& ip, const Ip& net, int prefix) {
  if (ip.bits != net.bits || prefix < 0 || prefix > net.bits) return false;
  int offset = 128 - net.bits;  // IPv4 bits start at byte 12
  int total = offset + prefix;
  for (int i = 0; i < total; ++i) {
    int bit = 7 - i % 8;
    if (((ip.bytes[i / 8] >> bit) & 1) != ((net.bytes[i / 8] >> bit) & 1)) return false;
  }
  return true;
}

// Splits "host:port" or "[v6]:port"; the port is empty when absent.
void SplitHostPort(std::string_view entry, std::string* host, std::string* port) {
  if (!entry.empty() && entry.front() == '[') {
    size_t close = entry.find(']');
    if (close != std::string_view::npos) {
      *host = std::string(entry.substr(1, close - 1));
      if (close + 1 < entry.size() && entry[close + 1] == ':') {
        *port = std::string(entry.substr(close + 2));
      }
      return;
    }
  }
  size_t colon = entry.rfind(':');
  if (colon != std::string_view::npos && entry.find(':') == colon) {
    *host = std::string(entry.substr(0, colon));
    *port = std::string(entry.substr(colon + 1));
    return;
  }
  *host = std::string(entry);
}

bool Bypassed(const std::string& no_proxy, const std::string& host, const std::string& port) {
  auto host_ip = ParseIp(host);
  std::string_view list = no_proxy;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view raw = TrimBlanks(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (raw.empty()) continue;
    std::string entry = ctype::ToLower(raw);
    if (entry == "*") return true;
    if (size_t slash = entry.find('/'); slash != std::string::npos) {
      auto net = ParseIp(entry.substr(0, slash));
      // One to three plain digits: a sign or a blank would read "-0" as 0,
      // which matches every address.
      std::string_view length = std::string_view(entry).substr(slash + 1);
      const bool plain = length.size() <= 3 && ctype::IsType(ctype::DIGIT, length);
      auto prefix = ctype::ParseUint64(length);
      if (plain && net && host_ip && prefix &&
          InPrefix(*host_ip, *net, static_cast<int>(*prefix))) {
        return true;
      }
      continue;
    }
    std::string eh, ep;
    SplitHostPort(entry, &eh, &ep);
    if (!ep.empty() && ep != port) continue;
    if (auto ip = ParseIp(eh)) {
      if (host_ip && std::memcmp(ip->bytes, host_ip->bytes, 16) == 0) return true;
      continue;
    }
    if (eh.rfind("*.", 0) == 0) eh.erase(0, 1);
    if (eh.empty()) continue;
    if (eh.front() == '.') {
      if (host.size() > eh.size() && host.compare(host.size() - eh.size(), eh.size(), eh) == 0) {
        return true;
      }
      continue;
    }
    if (host == eh) return true;
    std::string dotted = "." + eh;
    if (host.size() > dotted.size() &&
        host.compare(host.size() - dotted.size(), dotted.size(), dotted) == 0) {
      return true;
    }
  }
  return false;
}

ProxyConfig ReadVariables() {
  ProxyConfig c;
  c.http_proxy = Env("HTTP_PROXY", "http_proxy", &c.http_from);
  c.https_proxy = Env("HTTPS_PROXY", "https_proxy", &c.https_from);
  c.no_proxy = Env("NO_PROXY", "no_proxy");
  return c;
}

void RegisterSecrets(const ProxyConfig& c) {
  for (const std::string* value : {&c.http_proxy, &c.https_proxy}) {
    RegisterAddressSecrets(*value);
    RegisterProxyBasic(*value);
  }
}

}  // namespace

ProxyConfig ProxyConfig::FromEnvironment() {
  ProxyConfig c = ReadVariables();
  RegisterSecrets(c);
  return c;
}

Result<std::optional<Url>> ProxyConfig::ProxyFor(const Url& url) const {
  const std::string& value = url.scheme == "https" ? https_proxy : http_proxy;
  if (value.empty()) return std::optional<Url>();
  std::string host = ctype::ToLower(url.Hostname());
  if (host == "localhost") return std::optional<Url>();
  if (auto ip = ParseIp(host); ip && IsLoopback(*ip)) return std::optional<Url>();
  if (Bypassed(no_proxy, host, std::to_string(url.PortOrDefault()))) {
    return std::optional<Url>();
  }
  std::string text = value.find("://") == std::string::npos ? "http://" + value : value;
  auto proxy = ParseUrl(text);
  if (!proxy) {
    // The value may hold credentials: it stays out of the text.
    return Fail(MakeError("invalid proxy address in the environment"));
  }
  if (proxy->scheme != "http" && proxy->scheme != "https" && proxy->scheme != "socks5" &&
      proxy->scheme != "socks5h") {
    return Fail(
        MakeError(fmt::format("invalid proxy address: unsupported scheme \"{}\"", proxy->scheme)));
  }
  return std::optional<Url>(std::move(*proxy));
}

ProxyFunc ProxyFromEnvironment() {
  // The variables are read at every call, but the answer for a scheme, host
  // and port is worked out again only when they have changed: a listing asks
  // for the same few hosts thousands of times.
  struct Memo {
    std::mutex mu;
    ProxyConfig config;
    std::map<std::string, Result<std::optional<Proxy>>> answers;
  };
  auto memo = std::make_shared<Memo>();
  return [memo](const Url& url) -> Result<std::optional<Proxy>> {
    // Registering the values' secrets costs more than the rest of a lookup,
    // and the registry keeps what it was given: once for each change will do.
    ProxyConfig now = ReadVariables();
    std::string key = url.scheme + "://" + url.host + ":" + std::to_string(url.PortOrDefault());
    std::lock_guard lock(memo->mu);
    if (now.http_proxy != memo->config.http_proxy || now.https_proxy != memo->config.https_proxy ||
        now.no_proxy != memo->config.no_proxy || now.http_from != memo->config.http_from ||
        now.https_from != memo->config.https_from) {
      RegisterSecrets(now);
      memo->config = std::move(now);
      memo->answers.clear();
    }
    if (auto it = memo->answers.find(key); it != memo->answers.end()) return it->second;
    // A bound on what a long-lived process with many hosts keeps.
    if (memo->answers.size() >= 256) memo->answers.clear();
    auto url_of = memo->config.ProxyFor(url);
    Result<std::optional<Proxy>> answer = std::optional<Proxy>();
    if (!url_of) {
      answer = Fail(url_of.error());
    } else if (*url_of) {
      const ProxyConfig& c = memo->config;
      answer = std::optional<Proxy>(
          Proxy{std::move(**url_of), url.scheme == "https" ? c.https_from : c.http_from});
    }
    memo->answers.emplace(std::move(key), answer);
    return answer;
  };
}

}  // namespace vurn::http
