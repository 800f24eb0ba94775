// Access point operations of VelkClient.
#include <fmt/core.h>

#include "vurnsdk/call.h"
#include "vurnsdk/velk_client_imp.h"

namespace vurn::vurnsdk {

namespace {

using http::EscapePathSegment;

// Every path to a single access point starts here, with the id escaped as one segment.
std::string ApPath(std::string_view apid) { return "/v3/aps/" + EscapePathSegment(apid); }

// The port is text and is passed on as given. Access point "12" and port "80" give
// "/v3/aps/12/80", to which callers append actions such as "/enable".
std::string PortPath(std::string_view apid, std::string_view port) {
  return ApPath(apid) + "/" + EscapePathSegment(port);
}

// The two ends are separate segments after a fixed "portrange": id "12" from "8000" to "8100"
// gives "/v3/aps/12/portrange/8000/8100".
std::string RangePath(std::string_view apid, std::string_view from, std::string_view to) {
  return ApPath(apid) + "/portrange/" + EscapePathSegment(from) + "/" + EscapePathSegment(to);
}

// The order of the tests is the precedence, and the first filter set hides the rest. Stack "shop"
// with service "shop/web" sends only "?stack=shop", so a caller filtering by service must leave
// title and stack empty. With nothing set the query is empty and the whole list is asked for.
std::string ListQuery(const ListApsArgs& args) {
  if (!args.Title.empty()) return "?title=" + http::EscapeForm(args.Title);
  if (!args.Stack.empty()) return "?stack=" + http::EscapeForm(args.Stack);
  if (!args.Service.empty()) return "?service=" + http::EscapeForm(args.Service);
  return "";
}

}  // namespace

// These values are not applied by SetApPort, which sends its arguments as they are. A caller who
// wants them must put them into ProxyOpt first.
ApProxyOpts DefaultApProxyOpts() {
  return ApProxyOpts{.FailTimeoutMS = 10000,
                     .MaxFails = 1,
                     .NextUpstreamTries = 3,
                     .NextUpstreamCond = std::vector<std::string>{"error"}};
}

Result<std::vector<ListApInfo>> velkClientImp::ListAps(const context::Ctx& ctx,
                                                       const ListApsArgs& args) {
  return CallFor<std::vector<ListApInfo>>(rpc_, ctx, "GET", Url("/v3/aps" + ListQuery(args)));
}

Result<ListApInfo> velkClientImp::CreateAp(const context::Ctx& ctx, const CreateApArgs& args) {
  // The answer is the listing record, whose id is text and can be passed straight to the calls
  // below; GetAp returns the id as a number.
  return CallJsonFor<ListApInfo>(rpc_, ctx, "POST", Url("/v3/aps"), rpc::JsonBody(args));
}

Result<FullApInfo> velkClientImp::SearchAp(const context::Ctx& ctx, const std::string& mode,
                                           const std::string& searchArg) {
  return CallFor<FullApInfo>(rpc_, ctx, "GET",
                             Url("/v3/aps/search?" + http::EscapeQueryValue(mode) + "=" +
                                 http::EscapeQueryValue(searchArg)));
}

Result<FullApInfo> velkClientImp::GetAp(const context::Ctx& ctx, const std::string& apid) {
  return CallFor<FullApInfo>(rpc_, ctx, "GET", Url(ApPath(apid)));
}

Err velkClientImp::UpdateAp(const context::Ctx& ctx, const std::string& apid,
                            const SetApDescArgs& args) {
  // The record writes every key, so a field left unset goes out as an empty string, 0 or null
  // rather than being left out. Fill in the values meant to stay before calling.
  return CallJson(rpc_, ctx, "POST", Url(ApPath(apid)), rpc::JsonBody(args));
}

Err velkClientImp::DeleteAp(const context::Ctx& ctx, const std::string& apid) {
  return CallNoResult(rpc_, ctx, "DELETE", Url(ApPath(apid)));
}

Err velkClientImp::SetApPort(const context::Ctx& ctx, const std::string& apid,
                             const std::string& port, const SetApPortArgs& args) {
  // An absent ProxyOpt, HealthCheck or Backends is written as null, which stays distinct from a
  // present but empty list of backends.
  return CallJson(rpc_, ctx, "POST", Url(PortPath(apid, port)), rpc::JsonBody(args));
}

Err velkClientImp::DeleteApPort(const context::Ctx& ctx, const std::string& apid,
                                const std::string& port) {
  return CallNoResult(rpc_, ctx, "DELETE", Url(PortPath(apid, port)));
}

Err velkClientImp::EnableApPort(const context::Ctx& ctx, const std::string& apid,
                                const std::string& port) {
  // With no body argument CallJson sends the JSON text "null", so this is still a JSON request,
  // unlike the bodiless deletes.
  return CallJson(rpc_, ctx, "POST", Url(PortPath(apid, port) + "/enable"));
}

Err velkClientImp::DisableApPort(const context::Ctx& ctx, const std::string& apid,
                                 const std::string& port) {
  return CallJson(rpc_, ctx, "POST", Url(PortPath(apid, port) + "/disable"));
}

Result<std::map<std::string, std::string>> velkClientImp::GetHealthcheck(const context::Ctx& ctx,
                                                                         const std::string& apid,
                                                                         const std::string& port) {
  // The result is a plain map of text to text, empty if the platform reports no entries.
  return CallFor<std::map<std::string, std::string>>(rpc_, ctx, "GET",
                                                     Url(PortPath(apid, port) + "/healthcheck"));
}

Err velkClientImp::ApSetContainer(
    const context::Ctx& ctx, const std::string& apid, const std::string& port,
    const std::optional<std::vector<SetApContainerOptionsArgs>>& args) {
  // The list itself is the top level of the body, with no record around it. An absent list is sent
  // as null and an empty one as [].
  return CallJson(rpc_, ctx, "POST", Url(PortPath(apid, port) + "/setcontainer"),
                  rpc::JsonBody(args));
}

Err velkClientImp::SetApPortRange(const context::Ctx& ctx, const std::string& apid,
                                  const std::string& fromPort, const std::string& toPort,
                                  const SetApPortRangeArgs& args) {
  // Unlike SetApPort, the range body has no backend port, proxy options or health check; only
  // protocol, session timeout and backends can be set this way.
  return CallJson(rpc_, ctx, "POST", Url(RangePath(apid, fromPort, toPort)), rpc::JsonBody(args));
}

Err velkClientImp::DeleteApPortRange(const context::Ctx& ctx, const std::string& apid,
                                     const std::string& fromPort, const std::string& toPort) {
  return CallNoResult(rpc_, ctx, "DELETE", Url(RangePath(apid, fromPort, toPort)));
}

Err velkClientImp::EnableApPortRange(const context::Ctx& ctx, const std::string& apid,
                                     const std::string& fromPort, const std::string& toPort) {
  // One request covers the whole range; the client does not loop over its ports.
  return CallJson(rpc_, ctx, "POST", Url(RangePath(apid, fromPort, toPort) + "/enable"));
}

Err velkClientImp::DisableApPortRange(const context::Ctx& ctx, const std::string& apid,
                                      const std::string& fromPort, const std::string& toPort) {
  return CallJson(rpc_, ctx, "POST", Url(RangePath(apid, fromPort, toPort) + "/disable"));
}

Err velkClientImp::PublishUserDomain(const context::Ctx& ctx, const std::string& apid,
                                     const SetUserDomainArgs& args) {
  // The domain travels in the body, so the path names only the access point. UnpublishUserDomain
  // takes the same record and differs only in the last segment.
  return CallJson(rpc_, ctx, "POST", Url(ApPath(apid) + "/publish"), rpc::JsonBody(args));
}

Err velkClientImp::UnpublishUserDomain(const context::Ctx& ctx, const std::string& apid,
                                       const SetUserDomainArgs& args) {
  return CallJson(rpc_, ctx, "POST", Url(ApPath(apid) + "/unpublish"), rpc::JsonBody(args));
}

Result<std::vector<std::string>> velkClientImp::ListProviders(const context::Ctx& ctx) {
  return CallFor<std::vector<std::string>>(rpc_, ctx, "GET", Url("/v3/aps/providers"));
}

Result<std::vector<ListApInfo>> velkClientImp::ListApsFilter(const context::Ctx& ctx,
                                                             const std::string& filterKey,
                                                             const std::string& filterValue) {
  // Takes any single key, without the precedence of ListQuery, and always writes a query, even
  // when key or value is empty.
  return CallFor<std::vector<ListApInfo>>(rpc_, ctx, "GET",
                                          Url("/v3/aps?" + http::EscapeQueryValue(filterKey) + "=" +
                                              http::EscapeQueryValue(filterValue)));
}

}  // namespace vurn::vurnsdk
