/*
 * Sends one GET and drains its answer on the calling thread, folding each kind of failure into an
 * empty result.
 */
#include "http/fetch.h"

#include "context/context.h"
#include "http/transport.h"

namespace vurn::http {

std::optional<std::string> FetchWithLimit(const std::string& url, std::chrono::milliseconds limit) {
  auto [ctx, cancel] = context::WithTimeout(nullptr, limit);
  auto req = NewRequest("GET", url, ctx);
  if (!req) return std::nullopt;
  auto resp = DefaultTransport()->RoundTrip(*req);
  if (!resp) return std::nullopt;
  std::string body;
  Err err = ReadAll(*resp->body, &body);
  resp->body->Close();
  cancel();
  // A read that fails midway drops the bytes already gathered, so no cut body is returned.
  if (err || body.empty()) return std::nullopt;
  return body;
}

}  // namespace vurn::http
