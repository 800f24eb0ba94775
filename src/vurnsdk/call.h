// The call helpers of the platform clients, so that an operation is a line
// or two: the URL, the verb and the records. Internal to this package.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "context/context.h"
#include "http/url.h"
#include "rpc/client.h"

namespace vurn::vurnsdk {

// The path segment of a stack name: "default" for the empty name.
inline std::string StackSegment(std::string_view stack) {
  return http::EscapePathSegment(stack.empty() ? std::string_view("default") : stack);
}

// A read or delete (form content type, no body) with a result record.
template <class T>
Result<T> CallFor(const rpc::Client& rpc, const context::Ctx& ctx, std::string_view method,
                  std::string_view url) {
  T out{};
  if (Err e = rpc.Call(ctx, &out, method, url)) return Fail(std::move(e));
  return out;
}

// The same without a result (also for the writes a platform sends bodiless).
inline Err CallNoResult(const rpc::Client& rpc, const context::Ctx& ctx, std::string_view method,
                        std::string_view url) {
  return rpc.Call(ctx, nullptr, method, url);
}

// A write with a JSON body (nullptr: the four bytes "null") and a result.
template <class T>
Result<T> CallJsonFor(const rpc::Client& rpc, const context::Ctx& ctx, std::string_view method,
                      std::string_view url, const rpc::JsonBody& body) {
  T out{};
  if (Err e = rpc.CallWithJson(ctx, &out, method, url, body)) return Fail(std::move(e));
  return out;
}

// The same without a result.
inline Err CallJson(const rpc::Client& rpc, const context::Ctx& ctx, std::string_view method,
                    std::string_view url, const rpc::JsonBody& body = nullptr) {
  return rpc.CallWithJson(ctx, nullptr, method, url, body);
}

}  // namespace vurn::vurnsdk
