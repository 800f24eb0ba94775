// The call helpers of the second-generation client, so that an operation is
// a line or two. Internal to this package.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "context/context.h"
#include "http/url.h"
#include "rpc/v2/client.h"

namespace vurn::api {

// One path segment of a name or id.
inline std::string Seg(std::string_view name) { return http::EscapePathSegment(name); }

// A call without body and with a result record.
template <class T>
Result<T> CallFor(const rpc::v2::Client& rpc, const context::Ctx& ctx, std::string_view method,
                  std::string_view url) {
  T out{};
  if (Err e = rpc.Call(ctx, &out, method, url)) return Fail(std::move(e));
  return out;
}

inline Err CallNoResult(const rpc::v2::Client& rpc, const context::Ctx& ctx,
                        std::string_view method, std::string_view url) {
  return rpc.Call(ctx, nullptr, method, url);
}

// A JSON call (nullptr: the body null) with a result record.
template <class T>
Result<T> CallJsonFor(const rpc::v2::Client& rpc, const context::Ctx& ctx, std::string_view method,
                      std::string_view url, const rpc::JsonBody& body) {
  T out{};
  if (Err e = rpc.CallWithJson(ctx, &out, method, url, body)) return Fail(std::move(e));
  return out;
}

inline Err CallJson(const rpc::v2::Client& rpc, const context::Ctx& ctx, std::string_view method,
                    std::string_view url, const rpc::JsonBody& body) {
  return rpc.CallWithJson(ctx, nullptr, method, url, body);
}

}  // namespace vurn::api
