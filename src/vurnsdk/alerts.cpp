// Alert rule, config service and web proxy operations of VelkClient.
#include "vurnsdk/call.h"
#include "vurnsdk/velk_client_imp.h"

namespace vurn::vurnsdk {

namespace {

using http::EscapePathSegment;

// The address becomes one escaped path segment. The read, update and delete of container rules all
// use this path and differ only in verb, query and body.
std::string ContainerRulePath(std::string_view ip) {
  return "/v3/alert/containers/" + EscapePathSegment(ip);
}

// Unlike the stack operations, an empty stack stays an empty segment.
std::string ServiceRulePath(std::string_view stack, std::string_view service) {
  // With an empty stack and service "web" this gives "/v3/alert/stacks//services/web", whereas
  // StackSegment in call.h would put "default" between the slashes. Swapping that helper in would
  // address a different path.
  return "/v3/alert/stacks/" + EscapePathSegment(stack) + "/services/" + EscapePathSegment(service);
}

std::string ApRulePath(std::string_view apid) { return "/v3/alert/aps/" + EscapePathSegment(apid); }

// An empty level yields no query at all rather than "?level=", so a read without a level goes to
// the bare rule path. A level of "warn" appends "?level=warn". The result must come last in the
// URL, since it brings its own question mark.
std::string LevelQuery(std::string_view level) {
  return level.empty() ? "" : "?level=" + http::EscapeQueryValue(level);
}

std::string SpecPath(std::string_view ns) { return "/v3/configservices/" + EscapePathSegment(ns); }

// Deletes carry the level in a JSON body, where reads put it in the query. An empty level is not
// special here: the body is still built and sent, holding an empty string.
rpc::JsonBody LevelBody(const std::string& level) { return rpc::JsonBody(AlertLevelArgs{level}); }

}  // namespace

Result<std::vector<ContainerAlertInfo>> velkClientImp::GetContainerAlert(const context::Ctx& ctx,
                                                                         const std::string& ip,
                                                                         const std::string& level) {
  // The level only narrows the URL. The answer is decoded as a list either way, and a failed call
  // returns its error instead of a partial list.
  return CallFor<std::vector<ContainerAlertInfo>>(rpc_, ctx, "GET",
                                                  Url(ContainerRulePath(ip) + LevelQuery(level)));
}

Err velkClientImp::UpdateContainerAlert(const context::Ctx& ctx, const std::string& ip,
                                        const UpdateContainerAlertArgs& args) {
  // The POST goes to the path without a level query, so whatever selects the rule has to be inside
  // args.
  return CallJson(rpc_, ctx, "POST", Url(ContainerRulePath(ip)), rpc::JsonBody(args));
}

Err velkClientImp::DeleteContainerAlert(const context::Ctx& ctx, const std::string& ip,
                                        const std::string& level) {
  // CallJson rather than CallNoResult, because this DELETE has a body and CallNoResult sends none;
  // the level would be lost.
  return CallJson(rpc_, ctx, "DELETE", Url(ContainerRulePath(ip)), LevelBody(level));
}

Result<std::vector<ContainerAlertInfo>> velkClientImp::GetServiceAlert(const context::Ctx& ctx,
                                                                       const std::string& stack,
                                                                       const std::string& service,
                                                                       const std::string& level) {
  // Service rules come back in the same record type as container rules, so one reader handles both
  // lists.
  return CallFor<std::vector<ContainerAlertInfo>>(
      rpc_, ctx, "GET", Url(ServiceRulePath(stack, service) + LevelQuery(level)));
}

Err velkClientImp::UpdateServiceAlert(const context::Ctx& ctx, const std::string& stack,
                                      const std::string& service,
                                      const UpdateContainerAlertArgs& args) {
  return CallJson(rpc_, ctx, "POST", Url(ServiceRulePath(stack, service)), rpc::JsonBody(args));
}

Err velkClientImp::DeleteServiceAlert(const context::Ctx& ctx, const std::string& stack,
                                      const std::string& service, const std::string& level) {
  return CallJson(rpc_, ctx, "DELETE", Url(ServiceRulePath(stack, service)), LevelBody(level));
}

Err velkClientImp::UpdateAllContainerAlert(const context::Ctx& ctx, const std::string& stack,
                                           const std::string& service,
                                           const UpdateContainerAlertArgs& args) {
  // The "/all" suffix is added after escaping, so it stays a separate segment: stack "shop" and
  // service "web" give "/v3/alert/stacks/shop/services/web/all". Only this suffix tells the
  // request apart from UpdateServiceAlert, which sends the same kind of body.
  return CallJson(rpc_, ctx, "POST", Url(ServiceRulePath(stack, service) + "/all"),
                  rpc::JsonBody(args));
}

Result<std::vector<ApAlertInfo>> velkClientImp::GetApAlert(const context::Ctx& ctx,
                                                           const std::string& apid,
                                                           const std::string& level) {
  return CallFor<std::vector<ApAlertInfo>>(rpc_, ctx, "GET",
                                           Url(ApRulePath(apid) + LevelQuery(level)));
}

Err velkClientImp::UpdateApAlert(const context::Ctx& ctx, const std::string& apid,
                                 const UpdateApAlertArgs& args) {
  return CallJson(rpc_, ctx, "POST", Url(ApRulePath(apid)), rpc::JsonBody(args));
}

Err velkClientImp::DeleteApAlert(const context::Ctx& ctx, const std::string& apid,
                                 const std::string& level) {
  return CallJson(rpc_, ctx, "DELETE", Url(ApRulePath(apid)), LevelBody(level));
}

Result<std::vector<ConfigServiceSpecInfo>> velkClientImp::ListConfigServiceSpecs(
    const context::Ctx& ctx) {
  return CallFor<std::vector<ConfigServiceSpecInfo>>(rpc_, ctx, "GET", Url("/v3/configservices"));
}

Err velkClientImp::CreateConfigServiceSpec(const context::Ctx& ctx,
                                           const CreateConfigServiceSpecArgs& args) {
  // Creation posts to the collection path that the listing reads. No name is in the URL, so the
  // new spec is described by the body alone.
  return CallJson(rpc_, ctx, "POST", Url("/v3/configservices"), rpc::JsonBody(args));
}

Result<ConfigServiceSpecInfo> velkClientImp::GetConfigServiceSpec(const context::Ctx& ctx,
                                                                  const std::string& ns) {
  return CallFor<ConfigServiceSpecInfo>(rpc_, ctx, "GET", Url(SpecPath(ns)));
}

Err velkClientImp::UpdateConfigServiceSpec(const context::Ctx& ctx, const std::string& ns,
                                           const UpdateConfigServiceSpecArgs& args) {
  // Here the namespace in the path picks the spec, and the body carries only the new settings.
  return CallJson(rpc_, ctx, "POST", Url(SpecPath(ns)), rpc::JsonBody(args));
}

Err velkClientImp::DeleteConfigServiceSpec(const context::Ctx& ctx, const std::string& ns) {
  // Nothing beyond the path is needed, so this delete goes without a body, unlike the alert rule
  // deletes above.
  return CallNoResult(rpc_, ctx, "DELETE", Url(SpecPath(ns)));
}

Result<WebProxyInfo> velkClientImp::GetWebProxy(const context::Ctx& ctx,
                                                const GetWebProxyArgs& args) {
  // A lookup sent as POST because its arguments travel as JSON; CallJsonFor both sends that body
  // and decodes the answer.
  return CallJsonFor<WebProxyInfo>(rpc_, ctx, "POST", Url("/v3/webproxy"), rpc::JsonBody(args));
}

}  // namespace vurn::vurnsdk
