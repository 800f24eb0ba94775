/*
 * Sends HTTP requests with a request id and a trace span, and turns answers into results or
 * errors. The DoRequest methods build a request and pass it to Do; the Call methods take the
 * answer from there to CallRet, which decodes it or makes the error. Do sends on the calling
 * thread unless the transport chain offers a canceller. In that case a second thread sends while
 * the caller waits on a Slot for the answer or the end of the context, and the thread is joined
 * before its result is used.
 */
#include "rpc/v2/client.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "base/thread.h"
#include "http/transport.h"
#include "http/url.h"
#include "httputil/canceler.h"
#include "log/log.h"
#include "rpc/answer.h"
#include "trace/trace.h"
#include "xlog/xlog.h"

namespace vurn::rpc::v2 {

const std::string UserAgent = "C++ zarvo/rpc package";

namespace {

// What the request task hands back. Written before `done` is set, read
// only after, under `mu`.
struct Slot {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  // Set by the context's callback just to wake the waiter. If done is set as well by then, the
  // answer wins and the call does not count as cancelled.
  bool ctx_ended = false;
  std::optional<Result<http::Response>> result;
};

}  // namespace

Client::Client(std::shared_ptr<http::Client> client, Clock now)
    : client_(std::move(client)),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {}

Result<http::Response> Client::Do(const context::Ctx& given, http::Request& req) const {
  try {
    context::Ctx ctx = given ? given : context::Background();
    std::shared_ptr<xlog::Logger> xl = xlog::FromContextSafe(ctx);
    req.header.Set("X-Reqid", xl->ReqId());
    // Get gives an empty text for an absent field and for an empty one, so both receive the
    // default.
    if (req.header.Get("User-Agent").empty()) req.header.Set("User-Agent", UserAgent);
    std::shared_ptr<http::RoundTripper> transport = client_->transport();
    if (!transport) transport = http::DefaultTransport();
    // Checked before the trace span is made, so an ended context leaves no span behind, though the
    // request's headers have already been changed.
    if (Err e = ctx->Err()) return Fail(e);

    trace::Recorder* t = xl->T()->Child()->Tag("reqid", xl->ReqId())->Client();
    t->Inject(&req);
    trace::ClientEvent event = trace::NewClientEvent(t, req);
    // Run before each return that follows in this block. It reads event, which the task writes, so
    // the task must have ended or never started.
    auto finish = [&] {
      t->FlattenKV("http", &event);
      t->Finish();
    };

    // Null when the chain cannot cancel; the exchange then runs on this thread, and the context is
    // not looked at again.
    std::shared_ptr<httputil::RequestCanceler> canceler = httputil::GetRequestCanceler(transport);
    // A placeholder: both branches below assign resp before it is read.
    Result<http::Response> resp = Fail(ErrOutOfMemory);
    if (!canceler) {
      resp = client_->Do(req);
      event.LogResponse(resp ? &*resp : nullptr, resp ? nullptr : resp.error());
    } else {
      // Shared, because the context's callback holds its own reference and must not depend on this
      // stack frame.
      auto slot = std::make_shared<Slot>();
      // Read before the thread is created, so the difference seen in the task is the delay in
      // starting it.
      const auto start = now_();
      // The task reaches `req`, `event` and the logger by reference: Do
      // waits for its message on every path, so it never outlives them.
      Result<std::thread> task = StartThread([&, slot, start] {
        const auto at = now_();
        // Strictly more than a second: with a start at 10.0 s, a task running at 11.0 s logs
        // nothing and one at 11.5 s does.
        if (at - std::chrono::seconds(1) > start) {
          xl->Errorf("start at {}, do at {}", log::FormatTime(start), log::FormatTime(at));
        }
        Result<http::Response> r = client_->Do(req);
        // Must come before r is moved into the slot, and before done lets the waiter go on to
        // finish.
        event.LogResponse(r ? &*r : nullptr, r ? nullptr : r.error());
        std::lock_guard<std::mutex> l(slot->mu);
        slot->result.emplace(std::move(r));
        slot->done = true;
        slot->cv.notify_all();
      });
      // Nothing was sent and no callback is registered yet, so closing the span is all the cleanup
      // needed.
      if (!task) {
        finish();
        return Fail(task.error());
      }
      // 0 means that no callback was registered, as for a context that cannot end.
      uint64_t watch = 0;
      if (ctx->CanEnd()) {
        watch = ctx->OnDone([slot] {
          std::lock_guard<std::mutex> l(slot->mu);
          slot->ctx_ended = true;
          slot->cv.notify_all();
        });
      }
      bool cancelled = false;
      {
        std::unique_lock<std::mutex> l(slot->mu);
        // The flags are tested under the lock, so a context or task that ended before this wait
        // began is still noticed.
        slot->cv.wait(l, [&] { return slot->done || slot->ctx_ended; });
        if (!slot->done) {
          cancelled = true;
          // Asked again until the task ends: a request the transport has not
          // taken up yet is not cancelled by the first ask.
          while (!slot->done) {
            // The task needs mu to store its result, so the lock is not held while cancelling.
            l.unlock();
            canceler->CancelRequest(req);
            l.lock();
            // Returns as soon as the task is done, else after 50 ms for another ask: a task that
            // ends 120 ms after the first ask is asked at about 0, 50 and 100 ms.
            slot->cv.wait_for(l, std::chrono::milliseconds(50), [&] { return slot->done; });
          }
        }
      }
      if (watch != 0) ctx->RemoveOnDone(watch);
      // done is set while the task is still running its last lines; after the join it no longer
      // touches this frame, and the result can be read without mu.
      task->join();
      resp = std::move(*slot->result);
      if (cancelled) {
        // An answer may still arrive despite the cancelling. The caller gets the context's error
        // instead, so nobody else would close this body.
        if (resp && resp->body) resp->body->Close();
        finish();
        return Fail(ctx->Err());
      }
    }
    // Holds for an answer of any status, so the X-Log values of a 500 are passed on too.
    if (resp) {
      const std::vector<std::string>* logs = resp->header.Values("X-Log");
      if (logs != nullptr && !logs->empty()) xl->Xput(*logs);
    }
    finish();
    return resp;
  } catch (const std::bad_alloc&) {
    return Fail(ErrOutOfMemory);
  }
}

Result<http::Response> Client::DoRequest(const context::Ctx& ctx, std::string_view method,
                                         std::string_view url) const {
  try {
    Result<http::Request> req = http::NewRequest(method, url);
    if (!req) return Fail(req.error());
    return Do(ctx, *req);
  } catch (const std::bad_alloc&) {
    return Fail(ErrOutOfMemory);
  }
}

Result<http::Response> Client::DoRequestWith(const context::Ctx& ctx, std::string_view method,
                                             std::string_view url, std::string_view body_type,
                                             std::shared_ptr<http::Body> body, int length) const {
  // Widening to 64 bits keeps the sign, so a negative length still means undeclared.
  return DoRequestWith64(ctx, method, url, body_type, std::move(body), length);
}

Result<http::Response> Client::DoRequestWith64(const context::Ctx& ctx, std::string_view method,
                                               std::string_view url, std::string_view body_type,
                                               std::shared_ptr<http::Body> body,
                                               int64_t length) const {
  Result<http::Request> req = NewBodyRequest(method, url, body_type, std::move(body), length);
  if (!req) return Fail(req.error());
  return Do(ctx, *req);
}

Result<http::Response> Client::DoRequestWith64Header(const context::Ctx& ctx,
                                                     std::string_view method, std::string_view url,
                                                     const http::Header& header,
                                                     std::shared_ptr<http::Body> body,
                                                     int64_t length) const {
  try {
    Result<http::Request> req = http::NewRequest(method, url);
    if (!req) return Fail(req.error());
    for (const auto& [name, values] : header.fields()) {
      // Removes what the request already has under this name before adding, so the caller's values
      // replace it while repeated values all stay. A name with an empty list ends up absent.
      req->header.Del(name);
      for (const std::string& value : values) req->header.Add(name, value);
    }
    http::SetBody(*req, std::move(body), length);
    return Do(ctx, *req);
  } catch (const std::bad_alloc&) {
    return Fail(ErrOutOfMemory);
  }
}

Result<http::Response> Client::DoRequestWithForm(const context::Ctx& ctx, std::string_view method,
                                                 std::string_view url, const Form& form) const {
  try {
    std::string text = http::EncodeForm(form);
    if (method != "GET" && method != "HEAD") {
      Result<http::Request> req = http::NewRequest(method, url);
      if (!req) return Fail(req.error());
      req->header.Set("Content-Type", "application/x-www-form-urlencoded");
      // Kept in memory, so that a redirect can send it again.
      http::SetBody(*req, std::move(text));
      return Do(ctx, *req);
    }
    // Without this an empty form would add a bare "?" or "&" to the URL.
    if (text.empty()) return DoRequest(ctx, method, url);
    // The query goes before any fragment, which is never sent.
    std::string full(url.substr(0, url.find('#')));
    // Picks the separator. With the text k=v, "/a" becomes "/a?k=v", "/a?" becomes "/a?k=v", and
    // "/a?x=1#f" becomes "/a?x=1&k=v".
    if (full.find('?') == std::string::npos) {
      full += '?';
    } else if (full.back() != '?' && full.back() != '&') {
      full += '&';
    }
    return DoRequest(ctx, method, full + text);
  } catch (const std::bad_alloc&) {
    return Fail(ErrOutOfMemory);
  }
}

Result<http::Response> Client::DoRequestWithJson(const context::Ctx& ctx, std::string_view method,
                                                 std::string_view url,
                                                 const JsonBody& value) const {
  Result<http::Request> req = NewJsonRequest(method, url, value);
  if (!req) return Fail(req.error());
  return Do(ctx, *req);
}

Err Client::Call(const context::Ctx& ctx, Ret ret, std::string_view method,
                 std::string_view url) const {
  Result<http::Response> resp =
      method == "GET" || method == "HEAD"
          ? DoRequest(ctx, method, url)
          : DoRequestWith(ctx, method, url, "application/x-www-form-urlencoded", nullptr, 0);
  if (!resp) return resp.error();
  // Qualified because Ret belongs to rpc: an unqualified call would also consider rpc::CallRet,
  // which has the same parameters, wherever that is declared.
  return v2::CallRet(ctx, std::move(ret), *resp);
}

Err Client::CallWithJson(const context::Ctx& ctx, Ret ret, std::string_view method,
                         std::string_view url, const JsonBody& value) const {
  Result<http::Response> resp = DoRequestWithJson(ctx, method, url, value);
  if (!resp) return resp.error();
  return v2::CallRet(ctx, std::move(ret), *resp);
}

Err Client::CallWith(const context::Ctx& ctx, Ret ret, std::string_view method,
                     std::string_view url, std::string_view body_type,
                     std::shared_ptr<http::Body> body, int length) const {
  return CallWith64(ctx, std::move(ret), method, url, body_type, std::move(body), length);
}

Err Client::CallWith64(const context::Ctx& ctx, Ret ret, std::string_view method,
                       std::string_view url, std::string_view body_type,
                       std::shared_ptr<http::Body> body, int64_t length) const {
  Result<http::Response> resp =
      DoRequestWith64(ctx, method, url, body_type, std::move(body), length);
  if (!resp) return resp.error();
  return v2::CallRet(ctx, std::move(ret), *resp);
}

Err Client::CallWithForm(const context::Ctx& ctx, Ret ret, std::string_view method,
                         std::string_view url, const Form& form) const {
  Result<http::Response> resp = DoRequestWithForm(ctx, method, url, form);
  if (!resp) return resp.error();
  return v2::CallRet(ctx, std::move(ret), *resp);
}

Client NewClientWithTransport(std::shared_ptr<http::RoundTripper> transport) {
  return Client(std::make_shared<http::Client>(std::move(transport)));
}

const Client& DefaultClient() {
  // Made once even when threads race here, and never destroyed, so it stays usable during exit.
  static const Client* const c = new Client(NewClientWithTransport(http::DefaultTransport()));
  return *c;
}

Err CallRet(const context::Ctx&, Ret ret, http::Response& resp) {
  // The name resolves to the ResponseError of v2, which is what makes failures errorInfo values.
  // The context is not used.
  return FinishCall(ret, resp, &ResponseError);
}

}  // namespace vurn::rpc::v2
