// The jobs group of the fake platform: /v3/jobs/..., answered from the jobs
// model. An unknown job or instance answers 404.
#include "fake/platform_routes.h"

namespace vurn::fake {
namespace {

using Json = nlohmann::ordered_json;

Reply NoJob(const Request& r) {
  return Reply::Error(404, "job " + r.params.at("name") + " not found");
}

Reply NoInstance(const Request& r) {
  return Reply::Error(404, "job instance " + r.params.at("id") + " not found");
}

Reply JobOk() { return Reply::Json(200, "{}"); }

Reply ListJobs(Model& m, const Request&) {
  Json out = Json::array();
  // Jobs() returns copies, so moving out of them leaves the model as it was.
  for (auto& j : m.jobs().Jobs()) out.push_back(std::move(j));
  return JsonReply(out);
}

Reply GetJob(Model& m, const Request& r) {
  auto job = m.jobs().Job(r.params.at("name"));
  return job ? JsonReply(*job) : NoJob(r);
}

Reply CreateJob(Model& m, const Request& r) {
  // A malformed body becomes a discarded value, which is not an object and so gets the 400 below.
  Json body = Json::parse(r.body, nullptr, false);
  if (!body.is_object() || !body.contains("name")) return Reply::Error(400, "bad job");
  // Only the name and the mode are taken from the body; other members are dropped. PutJob replaces
  // a job of the same name, so creating one twice is no error.
  m.jobs().PutJob(Json{
      {"name", body["name"]}, {"mode", body.value("mode", "")}, {"jobInstances", Json::array()}});
  return JobOk();
}

// Only checks that the job exists: the body is not read and the stored job does not change.
Reply UpdateJob(Model& m, const Request& r) {
  return m.jobs().Job(r.params.at("name")) ? JobOk() : NoJob(r);
}

Reply DeleteJob(Model& m, const Request& r) {
  return m.jobs().DeleteJob(r.params.at("name")) ? JobOk() : NoJob(r);
}

Reply RunJob(Model& m, const Request& r) {
  const std::string& name = r.params.at("name");
  // This is a copy, so the [] below may add a missing "jobInstances" to it without touching the
  // model. A null has size 0, which makes the first id "i-1".
  auto job = m.jobs().Job(name);
  if (!job) return NoJob(r);
  const std::string id = "i-" + std::to_string((*job)["jobInstances"].size() + 1);
  // PutInstance also enters the id in the job's "jobInstances", which is the list counted above.
  m.jobs().PutInstance(name, Json{{"instanceId", id},
                                  {"name", name},
                                  {"status", "RUNNING"},
                                  {"tasks", Json::array()},
                                  {"createdAt", kFakeTime}});
  return JsonReply(Json{{"jobInstanceId", id}});
}

Reply GetJobInstance(Model& m, const Request& r) {
  // Asked first so that the 404 names what is missing, the job or the instance. The two lookups
  // lock separately; a job deleted between them ends as an unknown instance.
  if (!m.jobs().Job(r.params.at("name"))) return NoJob(r);
  auto i = m.jobs().Instance(r.params.at("name"), r.params.at("id"));
  return i ? JsonReply(*i) : NoInstance(r);
}

// DeleteInstance returns false for an unknown job as well, so here that case also answers that the
// instance is not found.
Reply DeleteJobInstance(Model& m, const Request& r) {
  return m.jobs().DeleteInstance(r.params.at("name"), r.params.at("id")) ? JobOk() : NoInstance(r);
}

// Answers by existence alone; the instance keeps its status.
Reply StopJobInstance(Model& m, const Request& r) {
  return m.jobs().Instance(r.params.at("name"), r.params.at("id")) ? JobOk() : NoInstance(r);
}

// The run and stop rows are the two whose path ends in a fixed word after a parameter; each
// handler reads its parameters by the names given here, so renaming {name} or {id} means changing
// the handlers and the 404 helpers too.
const PlatformRoute kJobRoutes[] = {
    {"GET", "/v3/jobs", ListJobs},
    {"POST", "/v3/jobs", CreateJob},
    {"GET", "/v3/jobs/{name}", GetJob},
    {"POST", "/v3/jobs/{name}", UpdateJob},
    {"DELETE", "/v3/jobs/{name}", DeleteJob},
    {"POST", "/v3/jobs/{name}/run", RunJob},
    {"GET", "/v3/jobs/{name}/instances/{id}", GetJobInstance},
    {"DELETE", "/v3/jobs/{name}/instances/{id}", DeleteJobInstance},
    {"POST", "/v3/jobs/{name}/instances/{id}/stop", StopJobInstance},
};

}  // namespace

std::span<const PlatformRoute> JobRoutes() { return kJobRoutes; }

}  // namespace vurn::fake
