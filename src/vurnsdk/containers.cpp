// Container operations of VelkClient and the exec stream, which dials the host itself.
#include <fmt/core.h>

#include "bytes/pipe.h"
#include "http/rawconn.h"
#include "vurnsdk/call.h"
#include "vurnsdk/exec_stream.h"
#include "vurnsdk/upgrade.h"
#include "vurnsdk/velk_client_imp.h"

namespace vurn::vurnsdk {

Result<ContainerInfo> velkClientImp::GetContainerInspect(const context::Ctx& ctx,
                                                         const std::string& ip) {
  return CallFor<ContainerInfo>(
      rpc_, ctx, "GET", Url(fmt::format("/v3/containers/{}/inspect", http::EscapePathSegment(ip))));
}

namespace {

// Escapes the ip alone. The rest is appended as it stands, so a caller must escape any name it
// puts there, as the exec operations do with the exec id.
std::string ContainerPath(const std::string& ip, std::string_view rest) {
  return "/v3/containers/" + http::EscapePathSegment(ip) + std::string(rest);
}

}  // namespace

Result<std::vector<std::string>> velkClientImp::ListContainers(const context::Ctx& ctx,
                                                               const ListContainersArgs& args) {
  std::string path = "/v3/containers";
  // The first filter present opens the query with "?" and a second one joins with "&": stack "a"
  // and service "b" give "?stack=a&service=b", service "b" alone gives "?service=b". With neither,
  // the path has no query.
  if (!args.StackName.empty()) path += "?stack=" + http::EscapeQueryValue(args.StackName);
  if (!args.ServiceName.empty()) {
    path += args.StackName.empty() ? "?service=" : "&service=";
    path += http::EscapeQueryValue(args.ServiceName);
  }
  return CallFor<std::vector<std::string>>(rpc_, ctx, "GET", Url(path));
}

Err velkClientImp::StartContainer(const context::Ctx& ctx, const std::string& ip) {
  return CallJson(rpc_, ctx, "POST", Url(ContainerPath(ip, "/start")));
}

Err velkClientImp::StopContainer(const context::Ctx& ctx, const std::string& ip) {
  return CallJson(rpc_, ctx, "POST", Url(ContainerPath(ip, "/stop")));
}

Err velkClientImp::RestartContainer(const context::Ctx& ctx, const std::string& ip) {
  return CallJson(rpc_, ctx, "POST", Url(ContainerPath(ip, "/restart")));
}

Err velkClientImp::CommitContainerImage(const context::Ctx& ctx, const std::string& ip,
                                        const CommitContainerImageArgs& args) {
  return CallJson(rpc_, ctx, "POST", Url(ContainerPath(ip, "/commit")), args);
}

Result<ExecContainerRet> velkClientImp::ExecContainer(const context::Ctx& ctx,
                                                      const std::string& ip,
                                                      const ExecContainerArgs& args) {
  return CallJsonFor<ExecContainerRet>(rpc_, ctx, "POST", Url(ContainerPath(ip, "/exec")), args);
}

Err velkClientImp::ResizeContainerExecTerm(const context::Ctx& ctx, const std::string& ip,
                                           const std::string& execId,
                                           const ResizeContainerExecTermArgs& args) {
  return CallJson(rpc_, ctx, "POST",
                  Url(ContainerPath(ip, "/exec/" + http::EscapePathSegment(execId) + "/resize")),
                  args);
}

// Runs the whole exchange and blocks until one copying direction ends. The steps sit in a lambda
// so that each early return still passes through the closing of the connection and the call of
// Done.
Err velkClientImp::StartContainerExec(const context::Ctx&, const std::string& ip,
                                      const std::string& execId, const StartContainerExecArgs&,
                                      StartContainerExecOpts opts) {
  // Kept outside the lambda so that it can be closed after any outcome; it stays null if the dial
  // was not reached or failed.
  std::shared_ptr<http::RawConn> conn;
  auto run = [&]() -> Err {
    // This request does not go through rpc_ and its transport chain, so the signer is handed over
    // directly.
    Result<http::Request> req = NewUpgradeRequest(
        "POST", Url(ContainerPath(ip, "/exec/" + http::EscapePathSegment(execId) + "/start")),
        kmac_);
    if (!req) return req.error();
    Result<std::shared_ptr<http::RawConn>> dialed = DialUpgrade(*req, "not a upgrade proto code");
    if (!dialed) return dialed.error();
    conn = *dialed;
    // Asked after the upgrade has succeeded and before a copier starts. A refusal is not an error:
    // the result is null and the connection is closed below.
    if (opts.Ready && !opts.Ready()) return nullptr;

    // Returns with the first copier's outcome while the other may still be running. ErrClosedPipe
    // counts as a normal end; other errors get the prefix "copy data: ".
    Err first = CopyExecStream(conn, opts.InStream, opts.OutStream, opts.ErrStream);
    if (first && first != bytes::ErrClosedPipe) return MakeError("copy data: " + ErrText(first));
    return nullptr;
  };
  Err result = run();
  // Closing is also what stops the remaining copier, whose next read or write on the connection
  // then fails. Without it that detached thread could wait on the connection indefinitely.
  if (conn) conn->Close();
  // Comes after the close, so the callback runs when the connection is already finished with. It
  // gets the same result that is returned.
  if (opts.Done) opts.Done(result);
  return result;
}

}  // namespace vurn::vurnsdk
