#include "httputil/canceler.h"

namespace vurn::httputil {

std::shared_ptr<RequestCanceler> GetRequestCanceler(const std::shared_ptr<http::RoundTripper>& rt) {
  // A chain is short; the bound only guards against a layer that wraps itself.
  std::shared_ptr<http::RoundTripper> at = rt;
  for (int depth = 0; at && depth < 64; depth++) {
    if (auto c = std::dynamic_pointer_cast<RequestCanceler>(at)) return c;
    at = at->Inner();
  }
  return nullptr;
}

}  // namespace vurn::httputil
