/*
 * Defines `start`, which completes service names and passes its one argument, split into stack and
 * service, to the server's start call.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/services/services.h"
#include "cli/vurn/frame/completion/platform_sources.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/refs/refs.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdServicesStart(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "start",
      .usage = "start service",
      .args_usage = "SERVICE",
      .action = WrapAction(v, ServicesStart, PlatformCompleter<ServiceSuggestions>(v, {"start"})),
  });
}

Err ServicesStart(Vurn&, std::shared_ptr<vurnsdk::VelkClient> client, ServicesStartArgs args) {
  // Parsing comes first, so a malformed name fails before any request is made.
  auto ref = parseService(args.Service);
  if (!ref) return errors::Wrap(ref.error(), "fail to start service");
  // An empty Err tests false, so success falls through and prints nothing.
  if (Err e = client->StartService(context::Background(), ref->stack, ref->service)) {
    return errors::Wrap(e, "fail to start service");
  }
  return nullptr;
}

}  // namespace vurn
