/*
 * Opens a listening port or changes one that is already open. The handler finds the access point,
 * seeds a request body from the matching open port or from defaults, lays the flags over it and
 * sends the result in one call. All parsing of flags happens before that call, so a malformed
 * option leaves the port unchanged. Proxy and health check settings are prepared on the side and
 * join the body only when their flag is given.
 */
#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/maps/entries.h"
#include "cli/vurn/commands/maps/maps.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/aps/aps.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"
#include "json/record.h"

namespace vurn {

cli::CommandPtr CmdMapsSetPort(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "set-port",
      .usage = "Set listening port of a network access point",
      .description = "AP is id, ip or domain of network access point; PORT is the listening port",
      .args_usage = "AP:PORT",
      .flags = {cli::IntFlag("bport, backend-port",
                             "backend port according to the port, use the same port if empty"),
                cli::StringFlag("proto", "protocol used for the port"),
                cli::StringFlag("b, backends",
                                "backend services of the port, [STACK/]SERVICE[@WEIGHT] separated "
                                "by '|', e.g. 'svc1@100|stack2/svc2@50'"),
                cli::IntFlag("sto, session-timeout",
                             "Session timeout in seconds, -1 to disable session"),
                cli::StringFlag("p, proxy-opts", "set proxy options"),
                cli::StringFlag("hc, health-check", "set health check options"),
                cli::BoolFlag("clear-backends", "unbind all backend services of the port")},
      .action = WrapAction(v, MapsSetPort),
  });
}

Err MapsSetPort(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                MapsSetPortArgs args) {
  auto target = FindApPort(*client, *rootAppClient, *appClient, args.ApPortEntry);
  if (!target) return target.error();
  const ApPortEntry& entry = target->entry;
  const vurnsdk::FullApInfo* ap = &target->ap;
  const int64_t port = entry.port;

  const std::string port_text = std::to_string(port);
  // An open port (not a range) starts from its own values, never its
  // backends; otherwise the defaults.
  vurnsdk::SetApPortArgs body{.BackendPort = port};
  // These start as defaults and may be replaced by the open port's values below; they serve as the
  // base for a partial change of options.
  vurnsdk::ApProxyOpts proxy = vurnsdk::DefaultApProxyOpts();
  vurnsdk::ApHealthCheckOpts health;
  if (ap->Ports) {
    for (const auto& p : *ap->Ports) {
      // A port that lies inside an open range does not match: with 8000-8010 open, setting 8005
      // starts from the defaults.
      if (p.FPort.find('-') != std::string::npos || p.FPort != port_text) continue;
      body.Proto = p.Proto;
      body.BackendPort = ParseDecimal(p.BPort).value_or(0);
      body.SessionTmoSec = p.SessionTmoSec;
      proxy = p.ProxyOpts;
      health.Path = p.HealthCheckOpts.Path;
      health.HttpOkCodes = p.HealthCheckOpts.HttpOkCodes;
      break;
    }
  }

  // Zero and empty text mean that a flag was not given, so the seeded value stays. The session
  // timeout follows the same rule, which lets -1 through as a real value.
  if (args.BackendPort != 0) body.BackendPort = args.BackendPort;
  if (!args.Proto.empty()) body.Proto = args.Proto;
  // Must come after both the open port and the flag had their chance to set the protocol; only
  // then does the access point's type decide, HTTP for a domain and TCP for the rest.
  if (body.Proto.empty()) body.Proto = ap->Type == vurnsdk::kApDomain ? "HTTP" : "TCP";
  auto backends = ParseBackendItems(args.Backends.value_or(std::vector<std::string>{}));
  if (!backends) return backends.error();
  // Without backend items the field is left untouched, which differs from the explicit empty list
  // assigned for clear-backends. That flag is applied last, so it wins over backends given in the
  // same command.
  if (!backends->empty()) body.Backends = std::move(*backends);
  if (args.ClearBackends) body.Backends = std::vector<vurnsdk::ApBackendArgs>{};
  if (args.SessionTimeout != 0) body.SessionTmoSec = args.SessionTimeout;
  if (!args.ProxyOpts.empty()) {
    auto parsed = parseApProxyOptions(args.ProxyOpts);
    if (!parsed) return errors::Wrap(parsed.error(), "Failed to parse proxy options");
    v.Logger->Debug("parsed proxy options", {{"options", json::Encode(*parsed).value_or("")}});
    // Only options with a positive value replace the base. If the open port has MaxFails 3 and the
    // flag sets just FailTimeoutMS to 500, the body carries 500 together with the 3.
    if (parsed->FailTimeoutMS > 0) proxy.FailTimeoutMS = parsed->FailTimeoutMS;
    if (parsed->MaxFails > 0) proxy.MaxFails = parsed->MaxFails;
    if (parsed->NextUpstreamTries > 0) proxy.NextUpstreamTries = parsed->NextUpstreamTries;
    if (parsed->NextUpstreamCond && !parsed->NextUpstreamCond->empty()) {
      proxy.NextUpstreamCond = parsed->NextUpstreamCond;
    }
    body.ProxyOpt = proxy;
  }
  if (!args.HealthCheck.empty()) {
    auto parsed = parseHCOpts(args.HealthCheck);
    if (!parsed) return errors::Wrap(parsed.error(), "Failed to parse health check options");
    // The same merge for health checks: giving only a path keeps the open port's accepted codes,
    // and the other way round.
    if (!parsed->Path.empty()) health.Path = parsed->Path;
    if (parsed->HttpOkCodes && !parsed->HttpOkCodes->empty()) {
      health.HttpOkCodes = parsed->HttpOkCodes;
    }
    body.HealthCheck = health;
  }

  if (Err e = client->SetApPort(context::Background(), std::to_string(ap->ApID), port_text, body)) {
    return errors::Wrap(e, "Failed to update port description of network access point");
  }
  return WriteOut(v, entry.ap + ":" + port_text + " successfully updated\n");
}

}  // namespace vurn
