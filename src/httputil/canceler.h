// Finding the transport of a chain that can stop a request in flight.
#pragma once

#include <memory>

#include "http/message.h"

namespace vurn::httputil {

using http::RequestCanceler;

// The first transport of the chain, from `rt` inwards (each wrapping layer's
// Inner), that offers CancelRequest; null when none does. The canceller
// stays alive as long as the returned pointer. Thread-safe.
std::shared_ptr<RequestCanceler> GetRequestCanceler(const std::shared_ptr<http::RoundTripper>& rt);

}  // namespace vurn::httputil
