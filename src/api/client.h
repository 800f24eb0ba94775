// The client of the platform's second-generation API for one app's region:
// services with their balancer and pods, pod processes and their exec
// streams, volumes, images, gates, floating IPs, jobs, and file transfer
// into a process's tree.
//
// Every operation but the exec stream is one exchange through the second
// RPC client (rpc/v2): the URL is Host followed by the operation's path,
// each name or id given to it one escaped path segment ("/" and "?" inside
// it stay in the segment). A call without body sends GET bare and POST or
// DELETE with an empty form body; a JSON call sends its record, null for an
// absent one, whatever the method. The answer's body is always read and
// closed; a 2xx body of declared length other than 0 is decoded into the
// result; only 200 is success, every other status an rpc::v2::errorInfo
// (see AsRespError for its HTTP code), even when the result was decoded.
// Transport and context errors come back as they are.
//
// A Client changes no state after New: any number of threads may call it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/errors.h"
#include "api/records.h"
#include "api/v2_api.h"
#include "base/error.h"
#include "context/context.h"
#include "http/message.h"
#include "mac/mac.h"
#include "rpc/v2/client.h"

namespace vurn::api {

// The client's settings; another record than the frame's Config.
struct Config {
  mac::AccessKey AccessKey;  // empty: requests go unsigned
  mac::SecretKey SecretKey;  // its bytes are the signing key
  std::string Host;          // base URL, scheme included; nothing is prepended
  // Below the signer; null: the process's default transport.
  std::shared_ptr<http::RoundTripper> Transport;
  context::Ctx Ctx;  // for calls made with a null context; may be null

  // Removes every trailing "/" of Host; changes nothing else.
  void Clean();
};

class Client : public V2API {
 public:
  // Keeps a cleaned copy of `config`. With an access key, requests are
  // signed over the configured transport; without one they go unsigned
  // through rpc::v2::DefaultClient, and the configured transport is unused.
  explicit Client(Config config);

  const Config& config() const { return config_; }

  // GET /v2/services/{name}.
  Result<ServiceGetSpec> GetService(const context::Ctx& ctx, const std::string& name) override;
  // GET /v2/services; a 200 without body is an empty list.
  Result<ServicesInfo> ListServices(const context::Ctx& ctx) override;

  // The RPC client's generic calls (see rpc::v2::Client), on full URLs,
  // with the context chosen as for every operation and the requests signed
  // as theirs. The Do forms hand the answer's body to the caller.
  Err Call(const context::Ctx& ctx, rpc::Ret ret, std::string_view method,
           std::string_view url) const;
  Err CallWith(const context::Ctx& ctx, rpc::Ret ret, std::string_view method, std::string_view url,
               std::string_view body_type, std::shared_ptr<http::Body> body, int length) const;
  Err CallWith64(const context::Ctx& ctx, rpc::Ret ret, std::string_view method,
                 std::string_view url, std::string_view body_type, std::shared_ptr<http::Body> body,
                 int64_t length) const;
  Err CallWithForm(const context::Ctx& ctx, rpc::Ret ret, std::string_view method,
                   std::string_view url, const rpc::v2::Form& form) const;
  Err CallWithJson(const context::Ctx& ctx, rpc::Ret ret, std::string_view method,
                   std::string_view url, const rpc::JsonBody& value) const;
  Result<http::Response> Do(const context::Ctx& ctx, http::Request& req) const;
  Result<http::Response> DoRequest(const context::Ctx& ctx, std::string_view method,
                                   std::string_view url) const;
  Result<http::Response> DoRequestWith(const context::Ctx& ctx, std::string_view method,
                                       std::string_view url, std::string_view body_type,
                                       std::shared_ptr<http::Body> body, int length) const;
  Result<http::Response> DoRequestWith64(const context::Ctx& ctx, std::string_view method,
                                         std::string_view url, std::string_view body_type,
                                         std::shared_ptr<http::Body> body, int64_t length) const;
  Result<http::Response> DoRequestWith64Header(const context::Ctx& ctx, std::string_view method,
                                               std::string_view url, const http::Header& header,
                                               std::shared_ptr<http::Body> body,
                                               int64_t length) const;
  Result<http::Response> DoRequestWithForm(const context::Ctx& ctx, std::string_view method,
                                           std::string_view url, const rpc::v2::Form& form) const;
  Result<http::Response> DoRequestWithJson(const context::Ctx& ctx, std::string_view method,
                                           std::string_view url, const rpc::JsonBody& value) const;

  // Images, services, pods, processes and volumes. Under
  // /v2/services/{service}/pods/ a pod is named by its name (the key of the
  // service's "pods"), except for the reschedule, which takes its IP; under
  // /v2/pods/ by its IP. DeletePod and Start|Stop|RestartPodProcess send
  // neither body nor Content-Type.
  Result<std::vector<Image>> GetImages(const context::Ctx& ctx);
  Err SyncService(const context::Ctx& ctx, const std::string& service, const ServiceSyncSpec& spec);
  Err SyncServiceV2(const context::Ctx& ctx, const std::string& service,
                    const ServiceSyncSpecV2& spec);
  Err DeleteService(const context::Ctx& ctx, const std::string& service);
  Err AdjustProgressService(const context::Ctx& ctx, const std::string& service,
                            const ServiceProcess& progress);
  Result<PodSyncRet> SyncPod(const context::Ctx& ctx, const std::string& service,
                             const std::string& pod, const PodSyncConfig& config);
  Err AdjustProgressPod(const context::Ctx& ctx, const std::string& service, const std::string& pod,
                        const PodProgress& progress);
  Err DeletePod(const context::Ctx& ctx, const std::string& service, const std::string& pod);
  Result<HistoryPods> ListHistoryPod(const context::Ctx& ctx, const std::string& service,
                                     const std::string& pod);
  Err ReschedulePod(const context::Ctx& ctx, const std::string& service, const std::string& pod_ip);
  Err SetPodWeight(const context::Ctx& ctx, const std::string& pod_ip, const PodWeight& weight);
  Err StartPodProcess(const context::Ctx& ctx, const std::string& pod_ip,
                      const std::string& process);
  Err StopPodProcess(const context::Ctx& ctx, const std::string& pod_ip,
                     const std::string& process);
  Err RestartPodProcess(const context::Ctx& ctx, const std::string& pod_ip,
                        const std::string& process);
  // Sends {"image": image}.
  Err CommitPodProcess(const context::Ctx& ctx, const std::string& pod_ip,
                       const std::string& process, const std::string& image);
  Result<PodStat> InspectPodStat(const context::Ctx& ctx, const std::string& ip);
  // The id of the volume operation started ("opId").
  Result<std::string> EmptyPodVolume(const context::Ctx& ctx, const std::string& pod_ip,
                                     const std::string& volume);
  Result<std::string> CopyPodVolume(const context::Ctx& ctx, const std::string& pod_ip,
                                    const std::string& volume, const CopyVolume& copy);
  Result<std::vector<volumeOpStatus>> QueryPodVolumeOps(const context::Ctx& ctx,
                                                        const std::string& pod_ip);

  // Exec streams, file transfer and the one-pod upgrade.
  // POST /v2/pods/{ip}/processes/{process}/exec with {"command": commands};
  // the exec's id in decimal. 404 is ErrNoSuchProcess.
  Result<std::string> ExecPodProcess(const context::Ctx& ctx, const std::string& pod_ip,
                                     const std::string& process,
                                     const std::vector<std::string>& commands);
  // POST /v2/exec/{id}/resize. 404 is ErrNoSuchProcess.
  Err ResizeExec(const context::Ctx& ctx, const std::string& exec_id, const api::ResizeExec& size);
  // POST /v2/exec/{id}/start on a connection of its own (see
  // vurnsdk::DialUpgrade: the request, the dial and its errors), signed
  // when the client has a key, then the frames of the exec's output to
  // OutStream and ErrStream and InStream to the exec, until the first of the
  // two ends. The answer must be 101 whose first Connection value holds
  // "upgrade" in any case and whose first Upgrade value is not empty; else
  // 404 is ErrNoSuchExec and any other "not a upgrade proto code: <code>
  // <body>". The connection's deadline moves to IdleLimit from now after
  // every read of it and before every read of InStream; its passing is
  // errors::ErrClosedInactive itself. The end of either side or a closed
  // pipe is success; any other copier failure is "copy data: <error>",
  // which errors::Is finds (a bad stream byte is vurnsdk's
  // ErrInvalidStdHeader), with a debug line on the process-wide logger. The
  // context is not used.
  Err StartExec(const context::Ctx& ctx, const std::string& exec_id, StartExecOption opts);
  // The file transfer: /v1/webdav/{ip}/processes/{process}/files followed by
  // `file_path` as vurnsdk::WebdavPath forms it (never above the prefix),
  // sent without Content-Type, so the signature leaves the body out. 404 is
  // ErrNoSuchEntry, another unexpected status ErrResultError. Debug lines
  // "webdav request" and "webdav result" go to the process-wide logger.
  // PUT of the reader's bytes, their length declared when the reader is a
  // http::BytesBody, chunked otherwise. 201 and 204 are success.
  Err UploadFile(const context::Ctx& ctx, const std::string& pod_ip, const std::string& process,
                 const std::string& file_path, std::shared_ptr<http::Body> reader);
  // GET; on 200 the answer's body, open, for the caller to read and close;
  // with an error no body is left open.
  Result<std::shared_ptr<http::Body>> DownloadFile(const context::Ctx& ctx,
                                                   const std::string& pod_ip,
                                                   const std::string& process,
                                                   const std::string& file_path);
  // GetService; then, for a pod of "instanceNum" 1, StopPodProcess of each
  // process of its latest version (none when it has no version), then
  // SyncPod with `config`, whose answer is returned. Fails with the calls'
  // errors (processes stopped before a failed stop stay stopped), "podName
  // not found", or "only support a pod with one instanceNum" before any stop.
  Result<PodSyncRet> UpgradeOnePod(const context::Ctx& ctx, const std::string& service,
                                   const std::string& pod, const PodSyncConfig& config);

  // Gates, floating IPs, jobs and job instances, under /v1/. Ports in paths
  // are decimal.
  // The new gate's id; empty with any error.
  Result<std::string> CreateGates(const context::Ctx& ctx, const std::string& ip, uint16_t port);
  Result<std::vector<GatesRet>> ListGates(const context::Ctx& ctx);
  Err UpdateGates(const context::Ctx& ctx, const std::string& id, const std::string& ip,
                  uint16_t port);
  Err DeleteGates(const context::Ctx& ctx, const std::string& id);
  Err GatesPubDomain(const context::Ctx& ctx, const std::string& id, const std::string& domain);
  Err GatesUnpubDomain(const context::Ctx& ctx, const std::string& id, const std::string& domain);
  Result<FloatingIpAllocRet> AllocFloatingIp(const context::Ctx& ctx,
                                             const FloatingIpAllcOptions& options);
  Err FreeFloatingIp(const context::Ctx& ctx, const std::string& ip);
  Result<std::vector<FloatingIpInfo>> ListFloatingIps(const context::Ctx& ctx);
  Err BindFloatingIpBackend(const context::Ctx& ctx, const std::string& fip,
                            const BindFloatingIpArgs& args);
  // Sends the JSON body null, signed over it.
  Err UnbindFloatingIpBackend(const context::Ctx& ctx, const std::string& fip);
  Err SetFloatingIpPort(const context::Ctx& ctx, const std::string& fip, uint16_t port,
                        const SetFloatingIpPortArgs& args);
  Err DeleteFloatingIpPort(const context::Ctx& ctx, const std::string& fip, uint16_t port);
  // A GET with the JSON body null, signed over it.
  Result<FloatingIpRet> GetFloatingIp(const context::Ctx& ctx, const std::string& fip);
  Err NewJob(const context::Ctx& ctx, const JobSpec& spec);
  Result<JobInfo> GetJob(const context::Ctx& ctx, const std::string& job);
  Result<std::vector<JobInfo>> ListJob(const context::Ctx& ctx);
  Err UpdateJob(const context::Ctx& ctx, const std::string& job, const JobUpdateSpec& spec);
  Err DeleteJob(const context::Ctx& ctx, const std::string& job);
  Result<JobRunResponse> RunJob(const context::Ctx& ctx, const std::string& job);
  Result<JobInstanceInfo> GetJobInstance(const context::Ctx& ctx, const std::string& id);
  Err StopJobInstance(const context::Ctx& ctx, const std::string& id);
  // DELETE /v1/jobinstances/{id}/delete.
  Err DeleteJobInstance(const context::Ctx& ctx, const std::string& id);

 private:
  // The call's context: `ctx`, else the configured one (null: background).
  const context::Ctx& CtxOf(const context::Ctx& ctx) const { return ctx ? ctx : config_.Ctx; }
  std::string Url(const std::string& path) const { return config_.Host + path; }
  std::string FileUrl(const std::string& pod_ip, const std::string& process,
                      const std::string& file_path) const;
  // A request without body or Content-Type, answered as a call without body.
  Err Raw(const context::Ctx& ctx, std::string_view method, const std::string& path);

  Config config_;
  std::optional<mac::Mac> mac_;  // absent without an access key
  rpc::v2::Client rpc_;
};

// A new client over `config` (see Client); never fails.
std::shared_ptr<Client> New(Config config);

}  // namespace vurn::api
