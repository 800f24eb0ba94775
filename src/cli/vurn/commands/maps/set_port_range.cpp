/*
 * Sets up listening on a comma-separated mix of single ports and port ranges of one access point,
 * named by id or IP. The access point and the backends are resolved once and shared by all
 * entries. Each entry is then parsed, sent and reported before the next one is read, with a single
 * port and a range going through different platform calls.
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

namespace vurn {

cli::CommandPtr CmdMapsSetPortRange(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "set-port-range",
      .usage = "Set a range of listening port of a network access point",
      .description = "AP: ID or IP of network access point; FROMPORT, TOPORT: starting and ending "
                     "port of the range",
      .args_usage = "AP:FROMPORT-TOPORT,[FROMPORT-TOPORT]...",
      .flags = {cli::StringFlag("b, backends", "backend services of the listening ports"),
                cli::StringFlag("p, proto", "protocol used for listening ports"),
                cli::IntFlag("sto, session-timeout",
                             "Session timeout in seconds, -1 to disable session")},
      .action = WrapAction(v, MapsSetPortRange),
  });
}

Err MapsSetPortRange(Vurn& v, VelkClientRef client, SetApPortRangeArgs args) {
  auto parts = SplitEvery(args.ApPortRange, ':');
  if (parts.size() != 2) {
    return errors::New("Invalid format of AP port range specification: " + args.ApPortRange);
  }
  const std::string ap_text(parts[0]);
  auto ap = LookupIdOrIp(*client, ap_text);
  if (!ap) return ap.error();
  // Parsed ahead of the loop, so a malformed backend item fails before any port has been changed.
  auto backends = ParseBackendItems(args.Backends.value_or(std::vector<std::string>{}));
  if (!backends) return backends.error();
  const std::string apid = std::to_string(ap->ApID);

  for (std::string_view entry : SplitEvery(parts[1], ',')) {
    PortRange ports;
    // A dash anywhere makes the entry a range. For "12:80,90-99" the loop sends 80 through
    // SetApPort and then 90 to 99 through SetApPortRange.
    const bool single = entry.find('-') == std::string_view::npos;
    if (single) {
      auto port = ParseListenPort(entry);
      if (!port) return errors::New("Invalid port specification: " + std::string(entry));
      // A single port is stored as a range of one, so the code below can share the text form and
      // the message, which then reads "ports 80 to 80".
      ports = {*port, *port};
    } else {
      auto range = ParsePortRange(entry);
      if (!range) return errors::New("Invalid port range specification: " + std::string(entry));
      ports = *range;
    }
    const std::string from = std::to_string(ports.from), to = std::to_string(ports.to);
    Err e;
    if (single) {
      // The backend list is always assigned for a single port, even when it is empty; the range
      // request below gets it only when there is at least one item.
      vurnsdk::SetApPortArgs body{
          .Proto = args.Proto, .SessionTmoSec = args.SessionTimeout, .Backends = *backends};
      e = client->SetApPort(context::Background(), apid, from, body);
    } else {
      vurnsdk::SetApPortRangeArgs body{.Proto = args.Proto,
                                       .SessionTimeoutSec = args.SessionTimeout};
      if (!backends->empty()) body.Backends = *backends;
      e = client->SetApPortRange(context::Background(), apid, from, to, body);
    }
    if (e) return errors::Wrap(e, "failed to set port range of access point");
    // Reported per entry so that the output shows how far the command got. A failed write also
    // stops the loop, although the entry it was about has already been set.
    if (Err w = WriteOut(v, "Successfully set listening on ports " + from + " to " + to + " of " +
                                ap_text + "\n")) {
      return w;
    }
  }
  return nullptr;
}

}  // namespace vurn
