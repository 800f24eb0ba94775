/*
 * Builds the `stop` command and carries it out. The service reference is parsed before the client
 * is used, so a malformed one ends the command without a stop request.
 */
#include "cli/utils/errors/errors.h"
#include "cli/vurn/cmd.h"
#include "cli/vurn/cmd_services.h"
#include "cli/vurn/commands.h"
#include "cli/vurn/completion/platform_sources.h"
#include "cli/vurn/refs/refs.h"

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
  auto ref = parseService(args.Service);
  if (!ref) return errors::Wrap(ref.error(), "fail to stop service");
  // Both failures carry the same prefix, so only the wrapped cause tells a bad reference from a
  // failed call.
  if (Err e = client->StopService(context::Background(), ref->stack, ref->service)) {
    return errors::Wrap(e, "fail to stop service");
  }
  return nullptr;
}

}  // namespace vurn
