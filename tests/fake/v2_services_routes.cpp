// The second generation's services group: /v2/images, /v2/services/..., /v2/pods/....
// Services are answered from the v2 model (an unknown one answers 404); the
// writes answer 200 {} and the other reads fixed records, as tests may
// script otherwise.
#include "fake/platform_routes.h"

namespace vurn::fake {
namespace {

using Json = nlohmann::ordered_json;

// Does not touch the model, so a service posted or deleted here is still read back unchanged, and
// an unknown name also gets 200.
Reply ServiceOk(Model&, const Request&) { return Reply::Json(200, "{}"); }

Reply NoService(const Request& r) {
  return Reply::Error(404, "service " + r.params.at("name") + " not found");
}

// Services() returns a copy, so the model's lock is not held while the answer is built. The order
// is that of the first put.
Reply ListServices(Model& m, const Request&) {
  Json out = Json::array();
  for (const auto& [name, spec] : m.v2().Services()) {
    out.push_back(Json{{"name", name}, {"title", spec.value("title", "")}});
  }
  return JsonReply(out);
}

Reply GetService(Model& m, const Request& r) {
  auto spec = m.v2().Service(r.params.at("name"));
  // An unknown service becomes a 404 here, while a known one is answered with its stored spec as
  // it stands.
  return spec ? JsonReply(*spec) : NoService(r);
}

// The pod's latest addresses when the model knows the pod.
Reply SyncPod(Model& m, const Request& r) {
  auto spec = m.v2().Service(r.params.at("name"));
  if (!spec) return NoService(r);
  Json ips = Json::array();
  // The spec is our own copy, so it does no harm that [] on a non-const Json inserts what is
  // missing. An unknown pod ends as null, fails is_array below and yields an empty ips list with
  // status 200, not a 404.
  const Json& items = (*spec)["pods"][r.params.at("pod")]["items"];
  // The last item is the pod's latest version, the same choice HasProcess makes in the model.
  if (items.is_array() && !items.empty()) ips = items.back().value("ips", Json::array());
  return JsonReply(Json{{"ips", ips}});
}

Reply GetImages(Model&, const Request&) {
  return JsonReply(Json::array({Json{{"repo", "team/web"},
                                     {"tag", "1.0"},
                                     {"digest", "sha256:ab"},
                                     {"created", kFakeTime},
                                     {"access_rights", "private"}}}));
}

// Echoes the pod from the path without asking the model, so any pod name has this one history
// entry.
Reply ListHistoryPod(Model&, const Request& r) {
  return JsonReply(Json::array({Json{{"hid", "h1"},
                                     {"pods", Json::array({r.params.at("pod")})},
                                     {"podSepc", Json{{"stateful", true}}},
                                     {"ctime", kFakeTime},
                                     {"progress", 100}}}));
}

// Covers number forms a client must decode: rxBytes is the largest unsigned 64-bit value and txBs
// a fraction. The list {1, 2} becomes an array, because its first element is not a string key.
Reply InspectPodStat(Model&, const Request& r) {
  return JsonReply(Json{
      {"ip", r.params.at("ip")},
      {"dirty", 5},
      {"volumes", {{"data", {{"kind", 1}, {"status", 6}, {"size", {{"total", 10}, {"used", 2}}}}}}},
      {"network", {{"rxBytes", UINT64_MAX}, {"txBs", 1.5}}},
      {"procs",
       {{"main",
         {{"procStatus", 3}, {"cpu", {{"percpuUsage", {1, 2}}}}, {"memory", {{"usage", 7}}}}}}}});
}

// The empty and copy answers carry different operation ids so that a test can tell which route was
// hit.
Reply EmptyPodVolume(Model&, const Request&) { return JsonReply(Json{{"opId", "op-empty"}}); }
Reply CopyPodVolume(Model&, const Request&) { return JsonReply(Json{{"opId", "op-copy"}}); }

// An operation still under way: the two last fields are present but null, which a client must
// treat differently from a number or a time.
Reply QueryPodVolumeOps(Model&, const Request&) {
  return JsonReply(Json::array({Json{{"operation", "copy"},
                                     {"params", {{"dest", "10.9.0.7"}}},
                                     {"status", "running"},
                                     {"progress", 40},
                                     {"remainSeconds", nullptr},
                                     {"finishedAt", nullptr}}}));
}

// The handlers read "name", "pod" and "ip" from the path with at(), so these placeholders must
// keep their names.
const PlatformRoute kServiceRoutes[] = {
    {"GET", "/v2/images", GetImages},
    {"GET", "/v2/services", ListServices},
    {"GET", "/v2/services/{name}", GetService},
    {"POST", "/v2/services/{name}", ServiceOk},
    {"DELETE", "/v2/services/{name}", ServiceOk},
    {"POST", "/v2/services/{name}/progress", ServiceOk},
    {"POST", "/v2/services/{name}/pods/{pod}", SyncPod},
    {"POST", "/v2/services/{name}/pods/{pod}/progress", ServiceOk},
    {"DELETE", "/v2/services/{name}/pods/{pod}", ServiceOk},
    {"GET", "/v2/services/{name}/pods/{pod}/history", ListHistoryPod},
    {"POST", "/v2/services/{name}/pods/{pod}/reschedule", ServiceOk},
    {"POST", "/v2/pods/{ip}/weight", ServiceOk},
    {"POST", "/v2/pods/{ip}/processes/{proc}/start", ServiceOk},
    {"POST", "/v2/pods/{ip}/processes/{proc}/stop", ServiceOk},
    {"POST", "/v2/pods/{ip}/processes/{proc}/restart", ServiceOk},
    {"POST", "/v2/pods/{ip}/processes/{proc}/commit", ServiceOk},
    {"GET", "/v2/pods/{ip}/inspect", InspectPodStat},
    {"POST", "/v2/pods/{ip}/volumes/{volume}/empty", EmptyPodVolume},
    {"POST", "/v2/pods/{ip}/volumes/{volume}/copy", CopyPodVolume},
    {"GET", "/v2/pods/{ip}/volumes/ops", QueryPodVolumeOps},
};

}  // namespace

std::span<const PlatformRoute> V2ServiceRoutes() { return kServiceRoutes; }

}  // namespace vurn::fake
