// The exec stream, file transfer and pod upgrade of the second-generation client.
#include <fmt/core.h>

#include <chrono>

#include "api/call.h"
#include "api/client.h"
#include "bytes/pipe.h"
#include "ctype/ctype.h"
#include "errors/errors.h"
#include "http/rawconn.h"
#include "http/redact.h"
#include "logging/logger.h"
#include "vurnsdk/exec_stream.h"
#include "vurnsdk/upgrade.h"
#include "vurnsdk/webdav.h"

namespace vurn::api {

namespace {

// Runs commands in a pod's process, moves files in and out of it, and upgrades a pod that has a
// single instance. An exec takes two steps: ExecPodProcess posts the command and gets an id, then
// StartExec upgrades a connection for that id and copies the streams until one side ends;
// ResizeExec takes the same id. File transfers go through rpc_.Do and judge the status code
// themselves. UpgradeOnePod combines GetService, StopPodProcess and SyncPod, in that order.
struct ExecArgs {
  std::vector<std::string> Command;
};
constexpr auto JsonFields(json::Of<ExecArgs>) {
  return json::Fields(json::F("command", &ExecArgs::Command));
}

struct ExecRet {
  int64_t Id = 0;
};
constexpr auto JsonFields(json::Of<ExecRet>) { return json::Fields(json::F("id", &ExecRet::Id)); }

// Replaces only a response error whose code is 404. A 500, or an error that AsRespError does not
// recognise, comes back as it was.
Err NotFoundAs(Err e, const Err& instead) {
  const rpc::v2::RespError* r = rpc::v2::AsRespError(e);
  return r != nullptr && r->HttpCode() == 404 ? instead : e;
}

// Only the first value of each counts, unlike the first generation's check.
bool IsUpgradeTcp(const http::Header& header) {
  // Connection may hold a list in any letter case, so "keep-alive, Upgrade" passes by lowercasing
  // and substring search. The Upgrade value only has to be present.
  return ctype::ToLower(header.Get("Connection")).find("upgrade") != std::string::npos &&
         !header.Get("Upgrade").empty();
}

// The first copier's outcome as StartExec returns it.
Err ExecOutcome(Err first) {
  // A closed pipe counts as a normal end, like no error at all.
  if (first == nullptr || first == bytes::ErrClosedPipe) return nullptr;
  // The deadline is the one StartExec's renew keeps moving, so its expiry means the stream sat
  // idle.
  if (first == http::ErrDeadlineExceeded) return errors::ErrClosedInactive;
  // Standard error, not standard output: the exec's output goes there.
  logging::Default().Debug("exec stream copier failed",
                           {{"error", ErrText(first)}, {"fields", first->FieldsJson()}});
  return errors::WithCause(nullptr, first, "copy data");
}

// Callers rule out their success codes first, since every code but 404 becomes ErrResultError.
Err StatusError(int code) { return code == 404 ? ErrNoSuchEntry : ErrResultError; }

}  // namespace

// Returns the numeric id as decimal text, 42 as "42", the form StartExec and ResizeExec take.
Result<std::string> Client::ExecPodProcess(const context::Ctx& ctx, const std::string& pod_ip,
                                           const std::string& process,
                                           const std::vector<std::string>& commands) {
  auto ret = CallJsonFor<ExecRet>(
      rpc_, CtxOf(ctx), "POST",
      Url("/v2/pods/" + Seg(pod_ip) + "/processes/" + Seg(process) + "/exec"), ExecArgs{commands});
  if (!ret) return Fail(NotFoundAs(ret.error(), ErrNoSuchProcess));
  return std::to_string(ret->Id);
}

// The record needs its api:: prefix because inside Client the plain name finds this method.
Err Client::ResizeExec(const context::Ctx& ctx, const std::string& exec_id,
                       const api::ResizeExec& size) {
  Err e = CallJson(rpc_, CtxOf(ctx), "POST", Url("/v2/exec/" + Seg(exec_id) + "/resize"), size);
  return e ? NotFoundAs(e, ErrNoSuchProcess) : nullptr;
}

Err Client::StartExec(const context::Ctx&, const std::string& exec_id, StartExecOption opts) {
  // Declared outside the lambda so that the code after it can close the connection whichever
  // return was taken.
  std::shared_ptr<http::RawConn> conn;
  auto run = [&]() -> Err {
    Result<http::Request> req =
        vurnsdk::NewUpgradeRequest("POST", Url("/v2/exec/" + Seg(exec_id) + "/start"), mac_);
    if (!req) return req.error();
    Result<vurnsdk::UpgradeAnswer> answer = vurnsdk::DialForUpgrade(*req, 4096);
    if (!answer) return answer.error();
    // Stored before the answer is checked, so a refused upgrade is closed below as well.
    conn = answer->conn;
    const http::Response& head = conn->head();
    if (head.status_code != 101 || !IsUpgradeTcp(head.header)) {
      if (head.status_code == 404) return ErrNoSuchExec;
      return MakeError(
          fmt::format("not a upgrade proto code: {} {}", head.status_code, answer->body));
    }
    if (opts.Ready && !opts.Ready()) return nullptr;
    // Each call moves the deadline to now plus the limit: with 12 minutes, a renewal at minute 5
    // lets the stream run to minute 17.
    auto renew = [conn, limit = opts.IdleLimit] {
      conn->SetDeadline(std::chrono::steady_clock::now() + limit);
    };
    return ExecOutcome(
        vurnsdk::CopyExecStream(conn, opts.InStream, opts.OutStream, opts.ErrStream, renew));
  };
  Err result = run();
  // Close comes before Done, which StartExecOption promises. When dialling failed conn is still
  // null, yet Done must be called all the same.
  if (conn) conn->Close();
  if (opts.Done) opts.Done(result);
  return result;
}

// No slash is added after "/files", so any separator has to come from WebdavPath.
std::string Client::FileUrl(const std::string& pod_ip, const std::string& process,
                            const std::string& file_path) const {
  return Url("/v1/webdav/" + Seg(pod_ip) + "/processes/" + Seg(process) + "/files" +
             vurnsdk::WebdavPath(file_path));
}

Err Client::UploadFile(const context::Ctx& ctx, const std::string& pod_ip,
                       const std::string& process, const std::string& file_path,
                       std::shared_ptr<http::Body> reader) {
  const std::string url = FileUrl(pod_ip, process, file_path);
  logging::Default().Debug("webdav request", {{"url", http::RedactedAddress(url)}});
  Result<http::Request> req = http::NewRequest("PUT", url, CtxOf(ctx));
  if (!req) return req.error();
  // Stays -1 unless the body is a BytesBody, whose size is known up front. It must be measured
  // before the reader is moved into the request.
  int64_t length = -1;
  if (const auto* bytes = dynamic_cast<const http::BytesBody*>(reader.get())) {
    length = static_cast<int64_t>(bytes->Bytes().size());
  }
  http::SetBody(*req, std::move(reader), length);
  Result<http::Response> resp = rpc_.Do(CtxOf(ctx), *req);
  if (!resp) return resp.error();
  std::string text;
  Err read = http::ReadAll(*resp->body, &text, 1 << 20);
  // Closing before the read error is checked releases the body on both outcomes.
  resp->body->Close();
  if (read) return read;
  logging::Default().Debug(
      "webdav result",
      {{"body", text}, {"code", resp->status}, {"header", vurnsdk::HeaderText(resp->header)}});
  // A standard server answers 204 when it replaces a file.
  if (resp->status_code == 201 || resp->status_code == 204) return nullptr;
  return StatusError(resp->status_code);
}

// On 200 the body is handed over open and unread, and the caller has to close it. For other codes
// it is closed here.
Result<std::shared_ptr<http::Body>> Client::DownloadFile(const context::Ctx& ctx,
                                                         const std::string& pod_ip,
                                                         const std::string& process,
                                                         const std::string& file_path) {
  const std::string url = FileUrl(pod_ip, process, file_path);
  Result<http::Request> req = http::NewRequest("GET", url, CtxOf(ctx));
  if (!req) return Fail(req.error());
  logging::Default().Debug("webdav request",
                           {{"url", http::RedactedAddress(url)}, {"method", "GET"}});
  Result<http::Response> resp = rpc_.Do(CtxOf(ctx), *req);
  if (!resp) return Fail(resp.error());
  logging::Default().Debug("webdav result",
                           {{"code", resp->status}, {"header", vurnsdk::HeaderText(resp->header)}});
  if (resp->status_code == 200) return resp->body;
  resp->body->Close();
  return Fail(StatusError(resp->status_code));
}

// The checks come before the first stop, so an unknown pod or one with two instances is refused
// with nothing changed. A failed stop returns before SyncPod, leaving earlier processes stopped.
Result<PodSyncRet> Client::UpgradeOnePod(const context::Ctx& ctx, const std::string& service,
                                         const std::string& pod, const PodSyncConfig& config) {
  Result<ServiceGetSpec> spec = GetService(ctx, service);
  if (!spec) return Fail(spec.error());
  if (!spec->Pods || !spec->Pods->contains(pod)) return Fail(MakeError("podName not found"));
  // Refers into spec, which therefore has to outlive the loop below that reads found.Ip.
  const PodGetConfig& found = spec->Pods->at(pod);
  if (found.InstanceNum != 1) return Fail(MakeError("only support a pod with one instanceNum"));
  const PodVersion latest = GetLastPodVersion(found);
  if (latest.PodSpec.Processes) {
    for (const auto& [process, unused] : *latest.PodSpec.Processes) {
      if (Err e = StopPodProcess(ctx, found.Ip, process)) return Fail(e);
    }
  }
  return SyncPod(ctx, service, pod, config);
}

}  // namespace vurn::api
