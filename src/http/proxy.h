// Proxies from the environment, by the common rules: HTTPS_PROXY for https
// URLs, HTTP_PROXY for http ones (the upper-case name wins over the lower
// case one; an empty value means none); NO_PROXY lists hosts to reach
// directly. Loopback addresses and "localhost" are never proxied.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "http/url.h"

namespace vurn::http {

struct ProxyConfig {
  std::string http_proxy;
  std::string https_proxy;
  // Comma-separated entries: "*" (every host), a host ("example.com" also
  // covers its subdomains; ".example.com" only them), an IP address, a CIDR
  // range, or any of those with ":port" to cover that port alone.
  std::string no_proxy;

  // Reads the variables now. Thread-safe as far as the environment is.
  static ProxyConfig FromEnvironment();

  // The proxy for `url`, or none. Fails for a proxy value that is not a
  // URL (a value without a scheme counts as "http://" + value).
  Result<std::optional<Url>> ProxyFor(const Url& url) const;
};

// Chooses the proxy of one request; set on a transport.
using ProxyFunc = std::function<Result<std::optional<Url>>(const Url&)>;

// Reads the environment at every call.
ProxyFunc ProxyFromEnvironment();

}  // namespace vurn::http
