// Service, pod, process and volume operations of the second-generation client.
#include "api/call.h"
#include "api/client.h"

namespace vurn::api {

namespace {

// Turns each service, pod, process and volume operation into an HTTP request and its answer into
// an error or a record. A method builds a path with the helpers here, makes it an address with
// Url, and passes that to a call helper along with rpc_ and the context. The helper depends on
// what travels: CallFor reads a record, CallJson sends one, CallJsonFor does both and CallNoResult
// does neither. Raw takes a bare path instead, for calls with no request body and no result.
std::string ServicePath(const std::string& service) { return "/v2/services/" + Seg(service); }

// Extends ServicePath, so a pod is reached through its service here: with plain names, "web" and
// "api" give /v2/services/web/pods/api.
std::string PodPath(const std::string& service, const std::string& pod) {
  return ServicePath(service) + "/pods/" + Seg(pod);
}

// Processes hang under the pod's ip with no service in the path, so callers need PodGetConfig::Ip
// rather than the pod's name.
std::string ProcessPath(const std::string& pod_ip, const std::string& process) {
  return "/v2/pods/" + Seg(pod_ip) + "/processes/" + Seg(process);
}

std::string VolumePath(const std::string& pod_ip, const std::string& volume) {
  return "/v2/pods/" + Seg(pod_ip) + "/volumes/" + Seg(volume);
}

// Answer to the volume operations that hand back an id; IdOf strips the record away so callers see
// a plain string.
struct OpId {
  std::string Id;
};
constexpr auto JsonFields(json::Of<OpId>) { return json::Fields(json::F("opId", &OpId::Id)); }

struct CommitArgs {
  std::string Image;
};
constexpr auto JsonFields(json::Of<CommitArgs>) {
  return json::Fields(json::F("image", &CommitArgs::Image));
}

// Passes a failed call's error on unchanged. The parameter is taken by value, so the string can be
// moved out of it.
Result<std::string> IdOf(Result<OpId> r) {
  if (!r) return Fail(r.error());
  return std::move(r->Id);
}

}  // namespace

// Applies Url itself, so callers must pass a path and not a finished address. When DoRequest fails
// there is no response to examine and its error is returned; otherwise CallRet judges the
// response, with a null result target because no record is wanted.
Err Client::Raw(const context::Ctx& ctx, std::string_view method, const std::string& path) {
  auto resp = rpc_.DoRequest(CtxOf(ctx), method, Url(path));
  if (!resp) return resp.error();
  return rpc::v2::CallRet(CtxOf(ctx), nullptr, *resp);
}

Result<ServiceGetSpec> Client::GetService(const context::Ctx& ctx, const std::string& name) {
  return CallFor<ServiceGetSpec>(rpc_, CtxOf(ctx), "GET", Url(ServicePath(name)));
}

Result<ServicesInfo> Client::ListServices(const context::Ctx& ctx) {
  return CallFor<ServicesInfo>(rpc_, CtxOf(ctx), "GET", Url("/v2/services"));
}

Result<std::vector<Image>> Client::GetImages(const context::Ctx& ctx) {
  return CallFor<std::vector<Image>>(rpc_, CtxOf(ctx), "GET", Url("/v2/images"));
}

Err Client::SyncService(const context::Ctx& ctx, const std::string& service,
                        const ServiceSyncSpec& spec) {
  return CallJson(rpc_, CtxOf(ctx), "POST", Url(ServicePath(service)), spec);
}

// Posts to the same path as SyncService; only the record in the body tells the two apart.
Err Client::SyncServiceV2(const context::Ctx& ctx, const std::string& service,
                          const ServiceSyncSpecV2& spec) {
  return CallJson(rpc_, CtxOf(ctx), "POST", Url(ServicePath(service)), spec);
}

Err Client::DeleteService(const context::Ctx& ctx, const std::string& service) {
  return CallNoResult(rpc_, CtxOf(ctx), "DELETE", Url(ServicePath(service)));
}

Err Client::AdjustProgressService(const context::Ctx& ctx, const std::string& service,
                                  const ServiceProcess& progress) {
  return CallJson(rpc_, CtxOf(ctx), "POST", Url(ServicePath(service) + "/progress"), progress);
}

// Posts to the pod's own path with no suffix. UpgradeOnePod ends with this call, after it has
// stopped the pod's processes.
Result<PodSyncRet> Client::SyncPod(const context::Ctx& ctx, const std::string& service,
                                   const std::string& pod, const PodSyncConfig& config) {
  return CallJsonFor<PodSyncRet>(rpc_, CtxOf(ctx), "POST", Url(PodPath(service, pod)), config);
}

Err Client::AdjustProgressPod(const context::Ctx& ctx, const std::string& service,
                              const std::string& pod, const PodProgress& progress) {
  return CallJson(rpc_, CtxOf(ctx), "POST", Url(PodPath(service, pod) + "/progress"), progress);
}

Err Client::DeletePod(const context::Ctx& ctx, const std::string& service, const std::string& pod) {
  return Raw(ctx, "DELETE", PodPath(service, pod));
}

Result<HistoryPods> Client::ListHistoryPod(const context::Ctx& ctx, const std::string& service,
                                           const std::string& pod) {
  return CallFor<HistoryPods>(rpc_, CtxOf(ctx), "GET", Url(PodPath(service, pod) + "/history"));
}

// The ip goes into the path segment that the other PodPath callers fill with the pod's name.
Err Client::ReschedulePod(const context::Ctx& ctx, const std::string& service,
                          const std::string& pod_ip) {
  return CallNoResult(rpc_, CtxOf(ctx), "POST", Url(PodPath(service, pod_ip) + "/reschedule"));
}

Err Client::SetPodWeight(const context::Ctx& ctx, const std::string& pod_ip,
                         const PodWeight& weight) {
  return CallJson(rpc_, CtxOf(ctx), "POST", Url("/v2/pods/" + Seg(pod_ip) + "/weight"), weight);
}

Err Client::StartPodProcess(const context::Ctx& ctx, const std::string& pod_ip,
                            const std::string& process) {
  return Raw(ctx, "POST", ProcessPath(pod_ip, process) + "/start");
}

// UpgradeOnePod calls this once for each process of the latest version and gives up on the first
// error, so an error here keeps the new configuration from being sent.
Err Client::StopPodProcess(const context::Ctx& ctx, const std::string& pod_ip,
                           const std::string& process) {
  return Raw(ctx, "POST", ProcessPath(pod_ip, process) + "/stop");
}

Err Client::RestartPodProcess(const context::Ctx& ctx, const std::string& pod_ip,
                              const std::string& process) {
  return Raw(ctx, "POST", ProcessPath(pod_ip, process) + "/restart");
}

// The image name travels in the JSON body as "image", not in the path.
Err Client::CommitPodProcess(const context::Ctx& ctx, const std::string& pod_ip,
                             const std::string& process, const std::string& image) {
  return CallJson(rpc_, CtxOf(ctx), "POST", Url(ProcessPath(pod_ip, process) + "/commit"),
                  CommitArgs{image});
}

Result<PodStat> Client::InspectPodStat(const context::Ctx& ctx, const std::string& ip) {
  return CallFor<PodStat>(rpc_, CtxOf(ctx), "GET", Url("/v2/pods/" + Seg(ip) + "/inspect"));
}

// Success carries the operation's id from "opId", which is not a statement that the volume is
// already empty.
Result<std::string> Client::EmptyPodVolume(const context::Ctx& ctx, const std::string& pod_ip,
                                           const std::string& volume) {
  return IdOf(CallFor<OpId>(rpc_, CtxOf(ctx), "POST", Url(VolumePath(pod_ip, volume) + "/empty")));
}

Result<std::string> Client::CopyPodVolume(const context::Ctx& ctx, const std::string& pod_ip,
                                          const std::string& volume, const CopyVolume& copy) {
  return IdOf(
      CallJsonFor<OpId>(rpc_, CtxOf(ctx), "POST", Url(VolumePath(pod_ip, volume) + "/copy"), copy));
}

// Asks by pod and not by operation id, so the answer is a list for the caller to search.
Result<std::vector<volumeOpStatus>> Client::QueryPodVolumeOps(const context::Ctx& ctx,
                                                              const std::string& pod_ip) {
  return CallFor<std::vector<volumeOpStatus>>(rpc_, CtxOf(ctx), "GET",
                                              Url("/v2/pods/" + Seg(pod_ip) + "/volumes/ops"));
}

}  // namespace vurn::api
