/*
 * Defines `set-nat` and its handler, which gives a service an outgoing IP address or takes it
 * away. The handler makes its checks first and its one change last: it parses the name, looks the
 * service up, vets the address and then sends it. A failed check returns at once, so the service
 * keeps the setting it had.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/services/services.h"
#include "cli/vurn/frame/completion/platform_sources.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/output.h"
#include "cli/vurn/shared/refs/refs.h"
#include "errors/errors.h"
#include "vurnsdk/ap_records.h"

namespace vurn {

cli::CommandPtr CmdServicesSetNat(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "set-nat",
      .usage = "set outgoing NAT IP address used by the containers in the service",
      .description = "[STACK/SEREVICE]: service name",
      .args_usage = "[STACK/]SERVICE --ip <NatIp>",
      .flags = {cli::StringFlag("ip", "outgoing NAT IP address, use 0.0.0.0 to unset NAT IP")},
      .action = WrapAction(v, ServiceSetNat, PlatformCompleter<ServiceSuggestions>(v, {"set-nat"})),
  });
}

Err ServiceSetNat(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ServiceSetNatArgs args) {
  auto ref = parseService(args.ServiceName);
  if (!ref) return errors::Wrap(ref.error(), "Invalid service name");
  // The record itself is not used; the lookup only has to succeed.
  auto service = client->GetServiceInspect(context::Background(), ref->stack, ref->service);
  if (!service) return errors::Wrap(service.error(), "Failed to get service  " + args.ServiceName);
  // This compares exact text. The unset address skips the access point search but is still sent to
  // the server below.
  const bool unset = args.Ip == "0.0.0.0";
  if (!unset) {
    auto ap = client->SearchAp(context::Background(), "ip", args.Ip);
    if (!ap) return errors::Wrap(ap.error(), "Cannot use " + args.Ip + " as NAT IP");
    if (ap->Type != vurnsdk::kApPublicIp) {
      return errors::New("Cannot use " + args.Ip + " as NAT IP, not a public IP");
    }
  }
  if (Err e = client->SetServiceNatIP(context::Background(), ref->stack, ref->service,
                                      {.NatIP = args.Ip})) {
    return errors::Wrap(e, "Failed to set NAT IP for service " + args.ServiceName);
  }
  std::string line = unset ? "Unset NAT IP of service " + args.ServiceName + "\n"
                           : "Set NAT IP of service " + args.ServiceName + " as " + args.Ip + "\n";
  // The server has accepted the change by now, so an error from here on does not undo it.
  if (Err e = WriteOut(v, line)) {
    return errors::Wrap(e, "Failed to set NAT IP for service " + args.ServiceName);
  }
  return nullptr;
}

}  // namespace vurn
