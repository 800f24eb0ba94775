// Job and job instance operations of VelkClient.
#include <fmt/core.h>

#include "vurnsdk/call.h"
#include "vurnsdk/velk_client_imp.h"

namespace vurn::vurnsdk {
namespace {

using http::EscapePathSegment;

// The name is escaped as one segment, so that a "/" inside it cannot add a path level. Callers
// append suffixes such as "/run" after escaping, because their slash must stay a separator.
std::string JobPath(std::string_view name) { return "/v3/jobs/" + EscapePathSegment(name); }

// Both parts are escaped separately: name "nightly" and id "42" give
// "/v3/jobs/nightly/instances/42".
std::string InstancePath(std::string_view name, std::string_view id) {
  return JobPath(name) + "/instances/" + EscapePathSegment(id);
}

}  // namespace

Result<std::vector<JobInfo>> velkClientImp::ListJobs(const context::Ctx& ctx) {
  return CallFor<std::vector<JobInfo>>(rpc_, ctx, "GET", Url("/v3/jobs"));
}

Result<JobInfo> velkClientImp::GetJob(const context::Ctx& ctx, const std::string& name) {
  return CallFor<JobInfo>(rpc_, ctx, "GET", Url(JobPath(name)));
}

// Shares its path with ListJobs; only the method differs. The job's name travels in the body, not
// in the path.
Err velkClientImp::CreateJob(const context::Ctx& ctx, const CreateJobArgs& args) {
  return CallJson(rpc_, ctx, "POST", Url("/v3/jobs"), args);
}

// The path alone names the job, as UpdateJobArgs has no name member; a job cannot be renamed
// through this call.
Err velkClientImp::UpdateJob(const context::Ctx& ctx, const std::string& name,
                             const UpdateJobArgs& args) {
  return CallJson(rpc_, ctx, "POST", Url(JobPath(name)), args);
}

Err velkClientImp::DeleteJob(const context::Ctx& ctx, const std::string& name) {
  return CallNoResult(rpc_, ctx, "DELETE", Url(JobPath(name)));
}

// Without overrides the call still sends a JSON body, {}. The returned ID, together with the same
// job name, is what the instance calls below take.
Result<JobInstanceID> velkClientImp::RunJob(const context::Ctx& ctx, const std::string& name,
                                            const RunJobArgs& args) {
  return CallJsonFor<JobInstanceID>(rpc_, ctx, "POST", Url(JobPath(name) + "/run"), args);
}

Result<JobInstance> velkClientImp::GetJobInstance(const context::Ctx& ctx, const std::string& name,
                                                  const std::string& id) {
  return CallFor<JobInstance>(rpc_, ctx, "GET", Url(InstancePath(name, id)));
}

Err velkClientImp::DeleteJobInstance(const context::Ctx& ctx, const std::string& name,
                                     const std::string& id) {
  return CallNoResult(rpc_, ctx, "DELETE", Url(InstancePath(name, id)));
}

// Acts on the same instance path as DeleteJobInstance, but as a POST to its "/stop" suffix.
Err velkClientImp::StopJobInstance(const context::Ctx& ctx, const std::string& name,
                                   const std::string& id) {
  return CallNoResult(rpc_, ctx, "POST", Url(InstancePath(name, id) + "/stop"));
}

}  // namespace vurn::vurnsdk
