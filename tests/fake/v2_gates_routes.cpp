// The second generation's gates group: /v1/gates/..., /v1/floatingips/...,
// /v1/jobs/..., /v1/jobinstances/.... The writes answer 200 {} and the reads
// fixed records, as tests may script otherwise.
#include "fake/platform_routes.h"

namespace vurn::fake {
namespace {

using Json = nlohmann::ordered_json;

// Looks at neither the model nor the request, so an id that was never created gets the same answer
// as a known one.
Reply GateOk(Model&, const Request&) { return Reply::Json(200, "{}"); }

// The id is that of the first gate in ListGates, so a create followed by a list finds it.
Reply CreateGates(Model&, const Request&) { return JsonReply(Json{{"id", "g-1"}}); }

// The two records differ in shape on purpose of coverage: one has an address and a port, the other
// just a list of domains, so a client must cope with absent fields.
Reply ListGates(Model&, const Request&) {
  return JsonReply(Json::array({Json{{"id", "g-1"}, {"ip", "10.9.0.3"}, {"port", 8080}},
                                Json{{"id", "g-2"}, {"domains", {"a.example"}}}}));
}

Reply AllocFloatingIp(Model&, const Request&) {
  return JsonReply(Json{{"floatingIp", "192.0.2.7"}});
}

Reply ListFloatingIps(Model&, const Request&) {
  return JsonReply(Json::array(
      {Json{{"floatingIp", "192.0.2.7"}, {"provider", "p1"}, {"backend", "10.9.0.3"}}}));
}

// The ports are an object keyed by the port number as text, and ordered_json keeps them as
// written: "9443" comes before "80", neither numeric nor alphabetical order.
Reply GetFloatingIp(Model&, const Request&) {
  return JsonReply(Json{{"backend", "10.9.0.3"},
                        {"provider", "p1"},
                        {"ports", {{"9443", {{"proto", 17}}}, {"80", {{"proto", 6}}}}}});
}

// Shared by GetJob and ListJob so that both show one shape. The start time has a fraction and an
// offset, 05:06:07.5-03:00 being 08:06:07.5 UTC, so a client that drops either is noticed. The
// extra braces around the instance make an array of one object.
Json Job(const std::string& name) {
  return Json{{"name", name},
              {"desc", "d"},
              {"taskSpec", {{"main", {{"process", {{"image", "busybox"}}}, {"instanceNum", 2}}}}},
              {"schedule", {{"mode", 2}, {"at", 1}}},
              {"jobInstances",
               {{{"id", "ji-1"},
                 {"status", 5},
                 {"started", "2026-03-04T05:06:07.5-03:00"},
                 {"finished", kFakeTime}}}}};
}

Reply GetJob(Model&, const Request& r) { return JsonReply(Job(r.params.at("name"))); }
Reply ListJob(Model&, const Request&) { return JsonReply(Json::array({Job("rollup")})); }
Reply RunJob(Model&, const Request&) { return JsonReply(Json{{"instanceId", "ji-2"}}); }

// Holds edge values: app is 18446744073709551615, which fits neither a signed 64-bit integer nor a
// double exactly, and idx is negative. The key here is task_spec, while a job uses taskSpec.
Reply GetJobInstance(Model&, const Request& r) {
  return JsonReply(
      Json{{"id", r.params.at("id")},
           {"app", UINT64_MAX},
           {"name", "rollup"},
           {"task_spec", {{"main", {{"instanceNum", 1}}}}},
           {"status", 2},
           {"started", kFakeTime},
           {"tasks", {{{"id", "t-1"}, {"name", "main"}, {"idx", -1}, {"status", 7}}}}});
}

// The names in braces become the keys of Request::params. GetJob reads "name" and GetJobInstance
// reads "id" with at(), which throws when the key is absent, so rename a placeholder and its
// reader together.
const PlatformRoute kGateRoutes[] = {
    {"POST", "/v1/gates", CreateGates},
    {"GET", "/v1/gates", ListGates},
    {"POST", "/v1/gates/{id}", GateOk},
    {"DELETE", "/v1/gates/{id}", GateOk},
    {"POST", "/v1/gates/{id}/publish", GateOk},
    {"POST", "/v1/gates/{id}/unpublish", GateOk},
    {"POST", "/v1/floatingips", AllocFloatingIp},
    {"DELETE", "/v1/floatingips/{fip}", GateOk},
    {"GET", "/v1/floatingips", ListFloatingIps},
    {"POST", "/v1/floatingips/{fip}/bind", GateOk},
    {"POST", "/v1/floatingips/{fip}/unbind", GateOk},
    {"POST", "/v1/floatingips/{fip}/ports/{port}", GateOk},
    {"DELETE", "/v1/floatingips/{fip}/ports/{port}", GateOk},
    {"GET", "/v1/floatingips/{fip}", GetFloatingIp},
    {"POST", "/v1/jobs", GateOk},
    {"GET", "/v1/jobs/{name}", GetJob},
    {"GET", "/v1/jobs", ListJob},
    {"POST", "/v1/jobs/{name}", GateOk},
    {"DELETE", "/v1/jobs/{name}", GateOk},
    {"POST", "/v1/jobs/{name}/run", RunJob},
    {"GET", "/v1/jobinstances/{id}", GetJobInstance},
    {"POST", "/v1/jobinstances/{id}/stop", GateOk},
    {"DELETE", "/v1/jobinstances/{id}/delete", GateOk},
};

}  // namespace

// The span views a table with static storage, so it stays valid for the whole run.
std::span<const PlatformRoute> V2GateRoutes() { return kGateRoutes; }

}  // namespace vurn::fake
