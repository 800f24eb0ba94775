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
  // The variables the two proxies came from, e.g. "HTTPS_PROXY" or "https_proxy".
  std::string http_from = "HTTP_PROXY";
  std::string https_from = "HTTPS_PROXY";

  // Reads the variables now, and registers (secrets::Register) the secrets
  // the proxies' addresses hold: their passwords, and the "Basic" values of
  // their users and passwords sent to the proxy. Thread-safe as far as the
  // environment is.
  static ProxyConfig FromEnvironment();

  // The proxy for `url`, or none. Fails for a proxy value that is not a
  // URL (a value without a scheme counts as "http://" + value).
  Result<std::optional<Url>> ProxyFor(const Url& url) const;
};

// A request's proxy, and the variable that named it (empty for one given
// otherwise), so that a failure to reach it can say which it was.
struct Proxy {
  Url url;
  std::string from;
};

// Chooses the proxy of one request; set on a transport.
using ProxyFunc = std::function<Result<std::optional<Proxy>>(const Url&)>;

// Reads the environment at every call; names the variable each proxy came
// from.
ProxyFunc ProxyFromEnvironment();

}  // namespace vurn::http
