// Stack and service operations of VelkClient.
#include <fmt/core.h>

#include "vurnsdk/call.h"
#include "vurnsdk/velk_client_imp.h"

namespace vurn::vurnsdk {

// CallFor takes the type of the answer as its template argument and returns either the decoded
// value or the error, so these methods need no decoding of their own.
Result<std::vector<StackInfo>> velkClientImp::ListStacks(const context::Ctx& ctx) {
  return CallFor<std::vector<StackInfo>>(rpc_, ctx, "GET", Url("/v3/stacks"));
}

// The new stack's name travels in the body, so the path is the bare collection that ListStacks
// reads; only the HTTP method differs.
Err velkClientImp::CreateStack(const context::Ctx& ctx, const CreateStackArgs& args) {
  return CallJson(rpc_, ctx, "POST", Url("/v3/stacks"), args);
}

// Stack names go through StackSegment, while service and volume names go through
// http::EscapePathSegment. Keep to that split when adding a call.
Result<StackInfo> velkClientImp::GetStack(const context::Ctx& ctx, const std::string& stack) {
  return CallFor<StackInfo>(rpc_, ctx, "GET",
                            Url(fmt::format("/v3/stacks/{}", StackSegment(stack))));
}

// Posts to the path that GetStack reads. The name in the path selects the stack, as the body has
// none.
Err velkClientImp::UpdateStack(const context::Ctx& ctx, const std::string& stack,
                               const UpdateStackArgs& args) {
  return CallJson(rpc_, ctx, "POST", Url(fmt::format("/v3/stacks/{}", StackSegment(stack))), args);
}

// The HTTP method alone separates this from GetStack and UpdateStack, so a wrong verb here would
// reach another operation.
Err velkClientImp::DeleteStack(const context::Ctx& ctx, const std::string& stack) {
  return CallNoResult(rpc_, ctx, "DELETE", Url(fmt::format("/v3/stacks/{}", StackSegment(stack))));
}

// Decodes into the argument type of CreateStack, so an export can be edited and sent again without
// conversion.
Result<CreateStackArgs> velkClientImp::GetStackExport(const context::Ctx& ctx,
                                                      const std::string& stack) {
  return CallFor<CreateStackArgs>(rpc_, ctx, "GET",
                                  Url(fmt::format("/v3/stacks/{}/export", StackSegment(stack))));
}

// The action is the last path segment and no arguments are passed to CallJson.
Err velkClientImp::StartStack(const context::Ctx& ctx, const std::string& stack) {
  return CallJson(rpc_, ctx, "POST", Url(fmt::format("/v3/stacks/{}/start", StackSegment(stack))));
}

// Counterpart of StartStack, differing only in the last segment.
Err velkClientImp::StopStack(const context::Ctx& ctx, const std::string& stack) {
  return CallJson(rpc_, ctx, "POST", Url(fmt::format("/v3/stacks/{}/stop", StackSegment(stack))));
}

// The services come as full ServiceInfo records, including both specifications, and not as the
// names found in StackInfo.
Result<std::vector<ServiceInfo>> velkClientImp::ListServices(const context::Ctx& ctx,
                                                             const std::string& stack) {
  return CallFor<std::vector<ServiceInfo>>(
      rpc_, ctx, "GET", Url(fmt::format("/v3/stacks/{}/services", StackSegment(stack))));
}

// Posts to the collection that ListServices reads; the service's name is in args, while the
// stack's is in the path.
Err velkClientImp::CreateService(const context::Ctx& ctx, const std::string& stack,
                                 const CreateServiceArgs& args) {
  return CallJson(rpc_, ctx, "POST",
                  Url(fmt::format("/v3/stacks/{}/services", StackSegment(stack))), args);
}

// Reading one service needs the "/inspect" suffix; the bare service path is used here only for
// updating and deleting.
Result<ServiceInfo> velkClientImp::GetServiceInspect(const context::Ctx& ctx,
                                                     const std::string& stack,
                                                     const std::string& service) {
  return CallFor<ServiceInfo>(
      rpc_, ctx, "GET",
      Url(fmt::format("/v3/stacks/{}/services/{}/inspect", StackSegment(stack),
                      http::EscapePathSegment(service))));
}

// Returns the specification as ServiceSpecExport, not the ServiceSpec that CreateService takes.
Result<ServiceExportInfo> velkClientImp::GetServiceExport(const context::Ctx& ctx,
                                                          const std::string& stack,
                                                          const std::string& service) {
  return CallFor<ServiceExportInfo>(
      rpc_, ctx, "GET",
      Url(fmt::format("/v3/stacks/{}/services/{}/export", StackSegment(stack),
                      http::EscapePathSegment(service))));
}

// With ManualUpdate set in args, this call leaves the running containers in place, and
// DeployService has to follow to replace them.
Err velkClientImp::UpdateService(const context::Ctx& ctx, const std::string& stack,
                                 const std::string& service, const UpdateServiceArgs& args) {
  return CallJson(rpc_, ctx, "POST",
                  Url(fmt::format("/v3/stacks/{}/services/{}", StackSegment(stack),
                                  http::EscapePathSegment(service))),
                  args);
}

// Same path as UpdateService, told apart by the DELETE method.
Err velkClientImp::DeleteService(const context::Ctx& ctx, const std::string& stack,
                                 const std::string& service) {
  return CallNoResult(rpc_, ctx, "DELETE",
                      Url(fmt::format("/v3/stacks/{}/services/{}", StackSegment(stack),
                                      http::EscapePathSegment(service))));
}

// Carries on or takes back an update according to the text in args.Operation. It is a separate
// request, so UpdateService must have succeeded first when ManualUpdate is used.
Err velkClientImp::DeployService(const context::Ctx& ctx, const std::string& stack,
                                 const std::string& service, const DeployServiceArgs& args) {
  return CallJson(rpc_, ctx, "POST",
                  Url(fmt::format("/v3/stacks/{}/services/{}/deploy", StackSegment(stack),
                                  http::EscapePathSegment(service))),
                  args);
}

// Changes the instance count alone, without sending a specification, so the service's other
// settings need not be known to the caller.
Err velkClientImp::ScaleService(const context::Ctx& ctx, const std::string& stack,
                                const std::string& service, const ScaleServiceArgs& args) {
  return CallJson(rpc_, ctx, "POST",
                  Url(fmt::format("/v3/stacks/{}/services/{}/scale", StackSegment(stack),
                                  http::EscapePathSegment(service))),
                  args);
}

// Acts on one service of the stack; StartStack is the call for the whole stack.
Err velkClientImp::StartService(const context::Ctx& ctx, const std::string& stack,
                                const std::string& service) {
  return CallJson(rpc_, ctx, "POST",
                  Url(fmt::format("/v3/stacks/{}/services/{}/start", StackSegment(stack),
                                  http::EscapePathSegment(service))));
}

// Acts on one service, as StartService does, and sends no arguments.
Err velkClientImp::StopService(const context::Ctx& ctx, const std::string& stack,
                               const std::string& service) {
  return CallJson(rpc_, ctx, "POST",
                  Url(fmt::format("/v3/stacks/{}/services/{}/stop", StackSegment(stack),
                                  http::EscapePathSegment(service))));
}

// Each name is escaped by itself before it enters the path, because escaping the finished path
// would also touch the slashes between the segments. The order of the arguments must follow the
// placeholders: stack, service, volume.
Err velkClientImp::ExtendServiceVolume(const context::Ctx& ctx, const std::string& stack,
                                       const std::string& service, const std::string& volume,
                                       const ExtendVolumeArgs& args) {
  return CallJson(
      rpc_, ctx, "POST",
      Url(fmt::format("/v3/stacks/{}/services/{}/volumes/{}/extend", StackSegment(stack),
                      http::EscapePathSegment(service), http::EscapePathSegment(volume))),
      args);
}

// Removes one volume by name, while DeleteService addresses the service itself; the two paths
// differ only by the "/volumes/" part.
Err velkClientImp::DeleteServiceVolume(const context::Ctx& ctx, const std::string& stack,
                                       const std::string& service, const std::string& volume) {
  return CallNoResult(
      rpc_, ctx, "DELETE",
      Url(fmt::format("/v3/stacks/{}/services/{}/volumes/{}", StackSegment(stack),
                      http::EscapePathSegment(service), http::EscapePathSegment(volume))));
}

// Sends the address as an object, {"natip": ...}, through the table of SetServiceNatIPArgs.
Err velkClientImp::SetServiceNatIP(const context::Ctx& ctx, const std::string& stack,
                                   const std::string& service, const SetServiceNatIPArgs& args) {
  return CallJson(rpc_, ctx, "POST",
                  Url(fmt::format("/v3/stacks/{}/services/{}/natip", StackSegment(stack),
                                  http::EscapePathSegment(service))),
                  args);
}

// Reads the path that SetServiceNatIP posts to, but the result is a plain string and not the
// object sent there, so the two cannot share a record.
Result<std::string> velkClientImp::GetServiceNatIP(const context::Ctx& ctx,
                                                   const std::string& stack,
                                                   const std::string& service) {
  return CallFor<std::string>(
      rpc_, ctx, "GET",
      Url(fmt::format("/v3/stacks/{}/services/{}/natip", StackSegment(stack),
                      http::EscapePathSegment(service))));
}

}  // namespace vurn::vurnsdk
