/*
 * Defines `stop`, which completes service names and passes its one argument, split into stack and
 * service, to the server's stop call.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/services/services.h"
#include "cli/vurn/frame/completion/platform_sources.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/refs/refs.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdServicesStop(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "stop",
      .usage = "stop service",
      .args_usage = "SERVICE",
      .action = WrapAction(v, ServicesStop, PlatformCompleter<ServiceSuggestions>(v, {"stop"})),
  });
}

Err ServicesStop(Vurn&, std::shared_ptr<vurnsdk::VelkClient> client, ServicesStopArgs args) {
  // A name that does not parse returns here, before the client is used.
  auto ref = parseService(args.Service);
  if (!ref) return errors::Wrap(ref.error(), "fail to stop service");
  // Both failures get the same prefix; the wrapped error tells them apart.
  if (Err e = client->StopService(context::Background(), ref->stack, ref->service)) {
    return errors::Wrap(e, "fail to stop service");
  }
  return nullptr;
}

}  // namespace vurn
