/*
 * Exposes the underlying rpc_ client for requests that have no typed operation. Each method
 * converts the context with CtxOf and forwards its other arguments. The Call family takes a ret
 * for the result and returns an Err; the Do family returns the HTTP response itself. The url is
 * handed on as given, without the Url step that the typed operations apply.
 */
#include "api/client.h"

namespace vurn::api {

// The form without a body argument. ret is taken by value and moved on, so a caller's named ret is
// copied unless it is moved in.
Err Client::Call(const context::Ctx& ctx, rpc::Ret ret, std::string_view method,
                 std::string_view url) const {
  return rpc_.Call(CtxOf(ctx), std::move(ret), method, url);
}

// The length is an int, so a body beyond its range, 2147483647 where int has 32 bits, needs
// CallWith64.
Err Client::CallWith(const context::Ctx& ctx, rpc::Ret ret, std::string_view method,
                     std::string_view url, std::string_view body_type,
                     std::shared_ptr<http::Body> body, int length) const {
  // Moving body hands over this call's share of it; a caller that kept its own pointer still
  // shares the same body object.
  return rpc_.CallWith(CtxOf(ctx), std::move(ret), method, url, body_type, std::move(body), length);
}

// CallWith with a 64-bit length; the other arguments are the same.
Err Client::CallWith64(const context::Ctx& ctx, rpc::Ret ret, std::string_view method,
                       std::string_view url, std::string_view body_type,
                       std::shared_ptr<http::Body> body, int64_t length) const {
  return rpc_.CallWith64(CtxOf(ctx), std::move(ret), method, url, body_type, std::move(body),
                         length);
}

// Takes neither a body type nor a length, as the form is passed whole to rpc_.
Err Client::CallWithForm(const context::Ctx& ctx, rpc::Ret ret, std::string_view method,
                         std::string_view url, const rpc::v2::Form& form) const {
  return rpc_.CallWithForm(CtxOf(ctx), std::move(ret), method, url, form);
}

// The generic route for a JSON body, with the value passed by reference and not moved.
Err Client::CallWithJson(const context::Ctx& ctx, rpc::Ret ret, std::string_view method,
                         std::string_view url, const rpc::JsonBody& value) const {
  return rpc_.CallWithJson(CtxOf(ctx), std::move(ret), method, url, value);
}

// req is a non-const reference, so do not assume that it is unchanged afterwards. Method and url
// come from the request, not from separate arguments.
Result<http::Response> Client::Do(const context::Ctx& ctx, http::Request& req) const {
  return rpc_.Do(CtxOf(ctx), req);
}

// The counterpart of Call without a ret: the caller gets the response and handles its content.
Result<http::Response> Client::DoRequest(const context::Ctx& ctx, std::string_view method,
                                         std::string_view url) const {
  return rpc_.DoRequest(CtxOf(ctx), method, url);
}

// As with CallWith, the int length limits the size; DoRequestWith64 takes larger bodies.
Result<http::Response> Client::DoRequestWith(const context::Ctx& ctx, std::string_view method,
                                             std::string_view url, std::string_view body_type,
                                             std::shared_ptr<http::Body> body, int length) const {
  return rpc_.DoRequestWith(CtxOf(ctx), method, url, body_type, std::move(body), length);
}

Result<http::Response> Client::DoRequestWith64(const context::Ctx& ctx, std::string_view method,
                                               std::string_view url, std::string_view body_type,
                                               std::shared_ptr<http::Body> body,
                                               int64_t length) const {
  return rpc_.DoRequestWith64(CtxOf(ctx), method, url, body_type, std::move(body), length);
}

// Takes a whole header where DoRequestWith64 takes body_type, so a content type has to be put in
// the header by the caller.
Result<http::Response> Client::DoRequestWith64Header(const context::Ctx& ctx,
                                                     std::string_view method, std::string_view url,
                                                     const http::Header& header,
                                                     std::shared_ptr<http::Body> body,
                                                     int64_t length) const {
  return rpc_.DoRequestWith64Header(CtxOf(ctx), method, url, header, std::move(body), length);
}

Result<http::Response> Client::DoRequestWithForm(const context::Ctx& ctx, std::string_view method,
                                                 std::string_view url,
                                                 const rpc::v2::Form& form) const {
  return rpc_.DoRequestWithForm(CtxOf(ctx), method, url, form);
}

// Sends JSON like CallWithJson, but leaves the reply undecoded in the returned response.
Result<http::Response> Client::DoRequestWithJson(const context::Ctx& ctx, std::string_view method,
                                                 std::string_view url,
                                                 const rpc::JsonBody& value) const {
  return rpc_.DoRequestWithJson(CtxOf(ctx), method, url, value);
}

}  // namespace vurn::api
