// Gate, floating IP and job operations of the second-generation client.
#include "api/call.h"
#include "api/client.h"

namespace vurn::api {

namespace {

// The helpers here pass just the caller's text through Seg; the fixed parts and their slashes stay
// outside it.
std::string GatePath(const std::string& id) { return "/v1/gates/" + Seg(id); }
std::string FipPath(const std::string& fip) { return "/v1/floatingips/" + Seg(fip); }
// Builds on FipPath, so the address is treated the same way; port 80 adds "/ports/80". The number
// is plain decimal and needs no Seg.
std::string PortPath(const std::string& fip, uint16_t port) {
  return FipPath(fip) + "/ports/" + std::to_string(port);
}
std::string JobPath(const std::string& job) { return "/v1/jobs/" + Seg(job); }
// Instances have a root of their own instead of lying below their job, so an id is enough to reach
// one.
std::string InstancePath(const std::string& id) { return "/v1/jobinstances/" + Seg(id); }

}  // namespace

// Posts the address and port, then keeps just the id of the gate that comes back. Use ListGates
// for the other members.
Result<std::string> Client::CreateGates(const context::Ctx& ctx, const std::string& ip,
                                        uint16_t port) {
  auto gate =
      CallJsonFor<GatesRet>(rpc_, CtxOf(ctx), "POST", Url("/v1/gates"), postGateArgs{ip, port});
  // Must come before gate is dereferenced: on failure there is no GatesRet to take an id from. The
  // error is passed on as it came.
  if (!gate) return Fail(gate.error());
  return std::move(gate->Id);
}

Result<std::vector<GatesRet>> Client::ListGates(const context::Ctx& ctx) {
  return CallFor<std::vector<GatesRet>>(rpc_, CtxOf(ctx), "GET", Url("/v1/gates"));
}

// Sends the same body type as CreateGates, but to the gate's own path. An empty ip leaves the key
// out, while the port is sent even when 0.
Err Client::UpdateGates(const context::Ctx& ctx, const std::string& id, const std::string& ip,
                        uint16_t port) {
  return CallJson(rpc_, CtxOf(ctx), "POST", Url(GatePath(id)), postGateArgs{ip, port});
}

// Same path as UpdateGates; the method alone tells the two apart.
Err Client::DeleteGates(const context::Ctx& ctx, const std::string& id) {
  return CallNoResult(rpc_, CtxOf(ctx), "DELETE", Url(GatePath(id)));
}

// The suffix is added after GatePath has run Seg on the id, so its slash remains a path separator.
Err Client::GatesPubDomain(const context::Ctx& ctx, const std::string& id,
                           const std::string& domain) {
  return CallJson(rpc_, CtxOf(ctx), "POST", Url(GatePath(id) + "/publish"),
                  gatesDomainArgs{domain});
}

// The counterpart of GatesPubDomain: also a POST with the domain in the body, not a DELETE.
Err Client::GatesUnpubDomain(const context::Ctx& ctx, const std::string& id,
                             const std::string& domain) {
  return CallJson(rpc_, CtxOf(ctx), "POST", Url(GatePath(id) + "/unpublish"),
                  gatesDomainArgs{domain});
}

// Posts to the path that ListFloatingIps reads. Default options are allowed and send no provider.
Result<FloatingIpAllocRet> Client::AllocFloatingIp(const context::Ctx& ctx,
                                                   const FloatingIpAllcOptions& options) {
  return CallJsonFor<FloatingIpAllocRet>(rpc_, CtxOf(ctx), "POST", Url("/v1/floatingips"), options);
}

Err Client::FreeFloatingIp(const context::Ctx& ctx, const std::string& ip) {
  return CallNoResult(rpc_, CtxOf(ctx), "DELETE", Url(FipPath(ip)));
}

Result<std::vector<FloatingIpInfo>> Client::ListFloatingIps(const context::Ctx& ctx) {
  return CallFor<std::vector<FloatingIpInfo>>(rpc_, CtxOf(ctx), "GET", Url("/v1/floatingips"));
}

// The backend is in args and the address in the path, so one args value can serve several
// addresses.
Err Client::BindFloatingIpBackend(const context::Ctx& ctx, const std::string& fip,
                                  const BindFloatingIpArgs& args) {
  return CallJson(rpc_, CtxOf(ctx), "POST", Url(FipPath(fip) + "/bind"), args);
}

// Has nothing to send, yet goes through CallJson with nullptr as the value, unlike the body-less
// CallNoResult used for deletes.
Err Client::UnbindFloatingIpBackend(const context::Ctx& ctx, const std::string& fip) {
  return CallJson(rpc_, CtxOf(ctx), "POST", Url(FipPath(fip) + "/unbind"), nullptr);
}

// The port goes into the path and the protocol into the body. DeleteFloatingIpPort uses the same
// path, so it needs no protocol.
Err Client::SetFloatingIpPort(const context::Ctx& ctx, const std::string& fip, uint16_t port,
                              const SetFloatingIpPortArgs& args) {
  return CallJson(rpc_, CtxOf(ctx), "POST", Url(PortPath(fip, port)), args);
}

Err Client::DeleteFloatingIpPort(const context::Ctx& ctx, const std::string& fip, uint16_t port) {
  return CallNoResult(rpc_, CtxOf(ctx), "DELETE", Url(PortPath(fip, port)));
}

// A GET that passes nullptr as a JSON value, where the other reads in these operations use CallFor
// with no body argument.
Result<FloatingIpRet> Client::GetFloatingIp(const context::Ctx& ctx, const std::string& fip) {
  return CallJsonFor<FloatingIpRet>(rpc_, CtxOf(ctx), "GET", Url(FipPath(fip)), nullptr);
}

// Reports success or failure alone; the job is named by spec, so a later GetJob uses that name.
Err Client::NewJob(const context::Ctx& ctx, const JobSpec& spec) {
  return CallJson(rpc_, CtxOf(ctx), "POST", Url("/v1/jobs"), spec);
}

Result<JobInfo> Client::GetJob(const context::Ctx& ctx, const std::string& job) {
  return CallFor<JobInfo>(rpc_, CtxOf(ctx), "GET", Url(JobPath(job)));
}

Result<std::vector<JobInfo>> Client::ListJob(const context::Ctx& ctx) {
  return CallFor<std::vector<JobInfo>>(rpc_, CtxOf(ctx), "GET", Url("/v1/jobs"));
}

// The job comes from the argument because JobUpdateSpec has no name; this call therefore cannot
// carry a new one.
Err Client::UpdateJob(const context::Ctx& ctx, const std::string& job, const JobUpdateSpec& spec) {
  return CallJson(rpc_, CtxOf(ctx), "POST", Url(JobPath(job)), spec);
}

Err Client::DeleteJob(const context::Ctx& ctx, const std::string& job) {
  return CallNoResult(rpc_, CtxOf(ctx), "DELETE", Url(JobPath(job)));
}

// A POST without a body argument: what to run is given by the path. The result holds the instance
// id, not the outcome of the run.
Result<JobRunResponse> Client::RunJob(const context::Ctx& ctx, const std::string& job) {
  return CallFor<JobRunResponse>(rpc_, CtxOf(ctx), "POST", Url(JobPath(job) + "/run"));
}

Result<JobInstanceInfo> Client::GetJobInstance(const context::Ctx& ctx, const std::string& id) {
  return CallFor<JobInstanceInfo>(rpc_, CtxOf(ctx), "GET", Url(InstancePath(id)));
}

// A POST to the instance's "/stop" path; nothing is returned beyond the error, so read the state
// with GetJobInstance.
Err Client::StopJobInstance(const context::Ctx& ctx, const std::string& id) {
  return CallNoResult(rpc_, CtxOf(ctx), "POST", Url(InstancePath(id) + "/stop"));
}

// Unlike DeleteJob, which uses the bare path, this adds "/delete" to the path as well as using the
// DELETE method.
Err Client::DeleteJobInstance(const context::Ctx& ctx, const std::string& id) {
  return CallNoResult(rpc_, CtxOf(ctx), "DELETE", Url(InstancePath(id) + "/delete"));
}

}  // namespace vurn::api
