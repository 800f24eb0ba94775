/*
 * Withdraws a service from the access point ports that forward to a given port of it. The handler
 * checks SERVICE:PORT, lists the access points for the service, then fetches each one for its
 * ports and backends. Changes are sent port by port, so a later failure leaves earlier ports
 * already changed.
 */
#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/services/services.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/aps/aps.h"
#include "cli/vurn/shared/refs/refs.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdServicesUnexpose(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "unexpose",
      .usage = "Unexpose a port of a service",
      .args_usage = "SERVICE:PORT service and port to unexpose",
      .action = WrapAction(v, ServicesUnexpose),
  });
}

Err ServicesUnexpose(Vurn& v, VelkClientRef client, ServicesUnexposeArgs args) {
  auto parts = SplitEvery(args.ServicePort, ':');
  if (parts.size() != 2) {
    return errors::New("Bad format of service and port, should be SERVICE:PORT");
  }
  auto ref = parseService(parts[0]);
  if (!ref) return errors::Wrap(ref.error(), "Bad format of service name");
  // The stack must be filled in before the listing filter is built and before backends are
  // compared by stack name; an empty one would give "/api" as the filter.
  if (ref->stack.empty()) ref->stack = "default";
  const std::string port_arg(parts[1]);
  auto port = ParseDecimal(port_arg);
  if (!port || *port < 1 || *port > 65535) return errors::New("Invalid port number: " + port_arg);
  v.Logger->Debug("unexpose",
                  {{"stack", ref->stack}, {"service", ref->service}, {"port", port_arg}});

  const std::string failed = "Failed to unexpose " + args.ServicePort;
  auto listed =
      client->ListAps(context::Background(), {.Service = ref->stack + "/" + ref->service});
  if (!listed) return errors::Wrap(listed.error(), failed);
  // BPort is text, so the checked number is turned back into text for the comparison.
  const std::string backend_port = std::to_string(*port);
  for (const auto& listedAp : *listed) {
    auto ap = client->GetAp(context::Background(), listedAp.ApID);
    if (!ap) return errors::Wrap(ap.error(), failed);
    const std::string apid = std::to_string(ap->ApID);
    for (const auto& p : ap->Ports.value_or(std::vector<vurnsdk::ApPortInfo>{})) {
      if (p.BPort != backend_port) continue;
      // The other backends are kept with their weights, because the update sends this list as the
      // port's backends.
      std::vector<vurnsdk::ApBackendArgs> rest;
      for (const auto& b : p.Backends.value_or(std::vector<vurnsdk::ApBackendInfo>{})) {
        if (b.Stack != ref->stack || b.Service != ref->service) {
          rest.push_back({b.Stack, b.Service, b.DefaultWeight});
        }
      }
      // With backends web/api and web/db, removing web/api updates the port to web/db alone; with
      // web/api alone, the list is empty and the port is deleted.
      Err e = rest.empty() ? client->DeleteApPort(context::Background(), apid, p.FPort)
                           : client->SetApPort(context::Background(), apid, p.FPort,
                                               {.Backends = std::move(rest)});
      if (e) return errors::Wrap(e, failed);
    }
  }
  return nullptr;
}

}  // namespace vurn
