/*
 * Sends RPC requests and hands their answers to the shared result handling. The Call methods build
 * a request, pass it through Do and give the response to CallRet, which decodes and closes it; the
 * DoRequest methods stop before that and return the response with its body unread. Do is the one
 * place where a request gets its id, user agent and trace headers.
 */
#include "rpc/client.h"

#include "rpc/answer.h"
#include "trace/trace.h"
#include "xlog/xlog.h"

namespace vurn::rpc {

Client::Client(std::shared_ptr<http::Client> client) : client_(std::move(client)) {}

Err Client::Call(const context::Ctx& ctx, Ret ret, std::string_view method,
                 std::string_view url) const {
  // No body and a length of 0: the form type is sent as a header only.
  Result<http::Response> resp =
      DoRequestWith(ctx, method, url, "application/x-www-form-urlencoded", nullptr, 0);
  if (!resp) return resp.error();
  return CallRet(ctx, std::move(ret), *resp);
}

Err Client::CallWithJson(const context::Ctx& ctx, Ret ret, std::string_view method,
                         std::string_view url, const JsonBody& value) const {
  Result<http::Response> resp = DoRequestWithJson(ctx, method, url, value);
  if (!resp) return resp.error();
  return CallRet(ctx, std::move(ret), *resp);
}

Result<http::Response> Client::DoRequestWith(const context::Ctx& ctx, std::string_view method,
                                             std::string_view url, std::string_view body_type,
                                             std::shared_ptr<http::Body> body,
                                             int64_t length) const {
  Result<http::Request> req = NewBodyRequest(method, url, body_type, std::move(body), length);
  if (!req) return Fail(req.error());
  return Do(ctx, *req);
}

Result<http::Response> Client::DoRequestWithJson(const context::Ctx& ctx, std::string_view method,
                                                 std::string_view url,
                                                 const JsonBody& value) const {
  Result<http::Request> req = NewJsonRequest(method, url, value);
  if (!req) return Fail(req.error());
  return Do(ctx, *req);
}

Result<http::Response> Client::Do(const context::Ctx& given, http::Request& req) const {
  try {
    context::Ctx ctx = given ? given : context::Background();
    std::shared_ptr<xlog::Logger> xl = xlog::FromContextSafe(ctx);
    // Replaces an id the caller had set, so that the request, the logger and the trace tag carry
    // the same one; a caller's User-Agent below is kept.
    req.header.Set("X-Reqid", xl->ReqId());
    if (!req.header.Has("User-Agent")) req.header.Set("User-Agent", UserAgent());
    // Comes before the trace is started, so a context that has already ended sends nothing and
    // leaves no recorder unfinished.
    if (Err e = ctx->Err()) return Fail(e);

    trace::Recorder* t = xl->T()->Child()->Client()->Tag("reqid", xl->ReqId());
    // The recorder works on the request's own headers, so this has to precede the send.
    t->Inject(&req);
    trace::ClientEvent event = trace::NewClientEvent(t, req);
    Result<http::Response> resp = client_->Do(req);
    // A failed send is recorded as well: the event gets either the response or the error, and the
    // recorder is finished in both cases.
    event.LogResponse(resp ? &*resp : nullptr, resp ? nullptr : resp.error());
    t->FlattenKV("http", &event);
    t->Finish();
    return resp;
  } catch (const std::bad_alloc&) {
    return Fail(ErrOutOfMemory);
  }
}

Err CallRet(const context::Ctx&, Ret ret, http::Response& resp) {
  return FinishCall(ret, resp, &ResponseError);
}

}  // namespace vurn::rpc
