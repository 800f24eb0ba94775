// The alerts and config services group of the fake platform: /v3/alert/...,
// /v3/configservices/..., /v3/webproxy, answered from the alerts model.
// A rule read with a level answers that rule in a list, or [] when there is
// none; without a level every rule of the target. A write replaces the rule
// of the body's level; a deletion removes the body's level, every level for
// {}. An unknown spec answers 404.
#include <atomic>

#include "fake/platform_routes.h"
#include "fake/route_table.h"

namespace vurn::fake {
namespace {

using Json = nlohmann::ordered_json;

// Finds the first "level=" pair of the query and decodes what follows its 6 characters:
// "a=1&level=red" gives "red". A query without a level and one with an empty level both give "",
// which the model takes as every rule.
std::string QueryLevel(const Request& r) {
  for (std::string_view rest = r.query; !rest.empty();) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? "" : rest.substr(amp + 1);
    if (pair.starts_with("level=")) return PercentDecode(pair.substr(6));
  }
  return "";
}

// Malformed text comes back as a discarded value instead of an exception; the handlers catch it
// with their is_object test.
Json AlertBody(const Request& r) { return Json::parse(r.body, nullptr, false); }

Reply AlertOk() { return Reply::Json(200, "{}"); }

// The three verbs on the rules of one target.
Reply ReadRules(Model& m, const Request& r, const std::string& target) {
  Json out = Json::array();
  // Rules returns copies, so moving them out does not disturb the model.
  for (Json& rule : m.alerts().Rules(target, QueryLevel(r))) out.push_back(std::move(rule));
  return JsonReply(out);
}

Reply WriteRule(Model& m, const Request& r, const std::string& target) {
  Json body = AlertBody(r);
  // The level is what the model replaces by, so a rule must name one as a string. The other
  // members are stored unchecked.
  if (!body.is_object() || !body.contains("level") || !body["level"].is_string()) {
    return Reply::Error(400, "bad alert rule");
  }
  m.alerts().PutRule(target, std::move(body));
  return AlertOk();
}

Reply DropRules(Model& m, const Request& r, const std::string& target) {
  Json body = AlertBody(r);
  if (!body.is_object()) return Reply::Error(400, "bad alert level");
  // The body {} yields the level "", which removes every rule of the target. Deleting rules that
  // do not exist still answers 200.
  m.alerts().DeleteRules(target, body.value("level", ""));
  return AlertOk();
}

// These helpers map route parameters to the model's target strings, so reads, writes and deletions
// of one resource meet at the same key.
std::string ContainerOf(const Request& r) {
  return AlertsModel::ContainerTarget(r.params.at("ip"));
}
std::string ServiceOf(const Request& r) {
  return AlertsModel::ServiceTarget(r.params.at("stack"), r.params.at("service"));
}
std::string ApOf(const Request& r) { return AlertsModel::ApTarget(r.params.at("apid")); }

Reply GetContainerAlert(Model& m, const Request& r) { return ReadRules(m, r, ContainerOf(r)); }
Reply UpdateContainerAlert(Model& m, const Request& r) { return WriteRule(m, r, ContainerOf(r)); }
Reply DeleteContainerAlert(Model& m, const Request& r) { return DropRules(m, r, ContainerOf(r)); }
Reply GetServiceAlert(Model& m, const Request& r) { return ReadRules(m, r, ServiceOf(r)); }
Reply UpdateServiceAlert(Model& m, const Request& r) { return WriteRule(m, r, ServiceOf(r)); }
Reply DeleteServiceAlert(Model& m, const Request& r) { return DropRules(m, r, ServiceOf(r)); }
Reply GetApAlert(Model& m, const Request& r) { return ReadRules(m, r, ApOf(r)); }
Reply UpdateApAlert(Model& m, const Request& r) { return WriteRule(m, r, ApOf(r)); }
Reply DeleteApAlert(Model& m, const Request& r) { return DropRules(m, r, ApOf(r)); }

// The rule on every container of the service.
Reply UpdateAllContainerAlert(Model& m, const Request& r) {
  const std::string& stack_name = r.params.at("stack");
  // An empty stack means "default", the same reading as in ServiceTarget, so both routes speak of
  // the same stack.
  auto stack = m.FindStack(stack_name.empty() ? "default" : stack_name);
  if (!stack) return Reply::Error(404, "E20001: stack " + stack_name + " not found");
  for (const FakeService& s : stack->services) {
    if (s.name != r.params.at("service")) continue;
    for (const std::string& ip : s.container_ips) {
      // WriteRule parses the body afresh for each container, because it moves the parsed rule into
      // the model. The body is the same each time, so a bad one fails at the first container,
      // before any rule is stored. The rules land under the container targets, not under the
      // service's own.
      if (Reply bad = WriteRule(m, r, AlertsModel::ContainerTarget(ip)); bad.status != 200) {
        return bad;
      }
    }
    return AlertOk();
  }
  return Reply::Error(404, "E20002: service " + r.params.at("service") + " not found");
}

Reply NoSpec(const Request& r) {
  return Reply::Error(404, "config service " + r.params.at("namespace") + " not found");
}

Reply ListConfigServiceSpecs(Model& m, const Request&) {
  Json out = Json::array();
  for (Json& s : m.alerts().Specs()) out.push_back(std::move(s));
  return JsonReply(out);
}

// PutSpec replaces by namespace, so creating a spec that already exists overwrites it whole,
// unlike the merge of UpdateConfigServiceSpec.
Reply CreateConfigServiceSpec(Model& m, const Request& r) {
  Json body = AlertBody(r);
  if (!body.is_object() || !body.contains("namespace")) return Reply::Error(400, "bad spec");
  m.alerts().PutSpec(std::move(body));
  return AlertOk();
}

Reply GetConfigServiceSpec(Model& m, const Request& r) {
  auto spec = m.alerts().Spec(r.params.at("namespace"));
  return spec ? JsonReply(*spec) : NoSpec(r);
}

// The members sent replace the stored ones.
Reply UpdateConfigServiceSpec(Model& m, const Request& r) {
  // Works on a copy, which reaches the model only through PutSpec, so a bad body leaves the stored
  // spec as it was.
  auto spec = m.alerts().Spec(r.params.at("namespace"));
  if (!spec) return NoSpec(r);
  Json body = AlertBody(r);
  if (!body.is_object()) return Reply::Error(400, "bad spec");
  // The merge goes one level deep: with {"x": 1, "y": 2} stored, sending {"x": 5} gives {"x": 5,
  // "y": 2}, while a nested object is replaced as a whole.
  for (auto& [key, value] : body.items()) (*spec)[key] = value;
  m.alerts().PutSpec(std::move(*spec));
  return AlertOk();
}

// The model tells whether anything was removed, so a second deletion answers 404.
Reply DeleteConfigServiceSpec(Model& m, const Request& r) {
  return m.alerts().DeleteSpec(r.params.at("namespace")) ? AlertOk() : NoSpec(r);
}

Reply GetWebProxy(Model&, const Request& r) {
  Json body = AlertBody(r);
  if (!body.is_object()) return Reply::Error(400, "bad web proxy args");
  const std::string backend = body.value("backend", "");
  // One counter for the whole process, shared by all models, and atomic as requests may run at
  // once. The number goes up before use, so the first url holds 1 and no two replies carry the
  // same one.
  static std::atomic<int> next{0};
  return JsonReply(Json{
      {"backend", backend},
      {"oneTimeUrl", "https://webproxy.kit.test/once/" + std::to_string(++next) + "/" + backend}});
}

// The handlers for {stack?} read the parameter with at, so it has to be present, if empty, when
// the path leaves the stack out.
const PlatformRoute kAlertRoutes[] = {
    {"GET", "/v3/alert/containers/{ip}", GetContainerAlert},
    {"POST", "/v3/alert/containers/{ip}", UpdateContainerAlert},
    {"DELETE", "/v3/alert/containers/{ip}", DeleteContainerAlert},
    {"GET", "/v3/alert/stacks/{stack?}/services/{service}", GetServiceAlert},
    {"POST", "/v3/alert/stacks/{stack?}/services/{service}", UpdateServiceAlert},
    {"DELETE", "/v3/alert/stacks/{stack?}/services/{service}", DeleteServiceAlert},
    {"POST", "/v3/alert/stacks/{stack?}/services/{service}/all", UpdateAllContainerAlert},
    {"GET", "/v3/alert/aps/{apid}", GetApAlert},
    {"POST", "/v3/alert/aps/{apid}", UpdateApAlert},
    {"DELETE", "/v3/alert/aps/{apid}", DeleteApAlert},
    {"GET", "/v3/configservices", ListConfigServiceSpecs},
    {"POST", "/v3/configservices", CreateConfigServiceSpec},
    {"GET", "/v3/configservices/{namespace}", GetConfigServiceSpec},
    {"POST", "/v3/configservices/{namespace}", UpdateConfigServiceSpec},
    {"DELETE", "/v3/configservices/{namespace}", DeleteConfigServiceSpec},
    {"POST", "/v3/webproxy", GetWebProxy},
};

}  // namespace

std::span<const PlatformRoute> AlertRoutes() { return kAlertRoutes; }

}  // namespace vurn::fake
