// A one-shot GET for small lookups (the fast dialer's HTTP DNS query).
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vurn::http {

// GETs `url` over the default transport (proxy from the environment, no
// name resolver, no header of the program's own) and returns the body,
// whatever the status. `limit` covers the whole exchange, body included.
// Nullopt on any failure, on the limit, and for an empty body. Thread-safe.
std::optional<std::string> FetchWithLimit(const std::string& url, std::chrono::milliseconds limit);

}  // namespace vurn::http
