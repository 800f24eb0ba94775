/*
 * Checks the backends behind one or more access points and prints the results as one table.
 * Arguments are handled in order: each is resolved to an id, then one health query runs for the
 * port given or for each single port the access point listens on. The rows gather in a shared
 * table that is rendered after the last argument, so an error on the way returns before any row is
 * printed.
 */
#include <string>
#include <vector>

#include "cli/utils/table/table.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/maps/entries.h"
#include "cli/vurn/commands/maps/maps.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/aps/aps.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdMapsHealthCheck(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "health-check",
      .usage =
          "Check health status of backend containers of a listening port of a network access point",
      .description = "check all listening ports of AP when PORT is not specified",
      .args_usage = "AP[:PORT] [AP[:PORT]]...",
      .flags = {cli::BoolFlag("no-header", "list results of health check without header")},
      .action = WrapAction(v, MapsHealthCheck),
  });
}

namespace {

// One row per backend of port `port` of `apid`, under the AP:PORT cell
// `shown`, which also names the port in the errors.
Err AppendHealth(vurnsdk::VelkClient& client, table::Table& t, const std::string& apid,
                 const std::string& port, const std::string& shown) {
  const std::string failed = "Failed to get health check result of " + shown;
  auto result = client.GetHealthcheck(context::Background(), apid, port);
  if (!result) return errors::Wrap(result.error(), failed);
  for (const auto& [key, status] : *result) {
    auto parts = SplitEvery(key, '.');  // a.b.c.d.service.stack
    // Exactly six parts are required, so a service or stack name with a dot in it would fail the
    // check. The key "a.b.c.d.web.prod" yields the container "a.b.c.d" and the service cell
    // "prod/web".
    if (parts.size() != 6) return errors::New(failed);
    std::string ip = std::string(parts[0]);
    for (int i = 1; i < 4; ++i) ip += "." + std::string(parts[i]);
    if (Err e =
            t.Append({shown, std::string(parts[5]) + "/" + std::string(parts[4]), ip, status})) {
      return e;
    }
  }
  return nullptr;
}

}  // namespace

Err MapsHealthCheck(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                    MapsHCArgs args) {
  constexpr char kFailed[] = "Failed to get network access point";
  auto t = table::NewTable({"AP:PORT", "SERVICE", "CONTAINER", "STATUS"}, v.Term);
  // One reader serves all arguments: the suffix is fetched at the first domain and reused for
  // later ones, and a list of ids and IPs never asks for it.
  SuffixReader suffix(*rootAppClient, *appClient);
  for (const std::string& arg : args.ApPorts.value_or(std::vector<std::string>{})) {
    auto parts = SplitEvery(arg, ':');
    if (parts.size() > 2) return errors::New("Bad format of AP port - " + arg);
    const std::string ap_text(parts[0]);
    const ApEntryKind kind = ParseApEntry(ap_text);
    // Services are refused before the suffix or the access point is looked up for this argument.
    if (kind == ApEntryKind::kService) {
      return errors::New("Failed to get network access point, cannot get AP entry");
    }
    std::string s;
    if (kind == ApEntryKind::kDomain) {
      auto got = suffix.Get();
      // Unlike FindApPort and LookupDomainHolder, which go on with an empty suffix, an unreadable
      // one ends the command here.
      if (!got) return errors::Wrap(got.error(), kFailed);
      s = *got;
    }
    auto query = QueryOf(ap_text, kind, s, DomainTest::kContains);
    if (!query) return errors::Wrap(query.error(), kFailed);
    auto ap = RunQuery(*client, *query);
    if (!ap) return errors::Wrap(ap.error(), kFailed);
    const std::string apid = std::to_string(ap->ApID);

    if (parts.size() == 2) {
      // The port is passed on as typed, without a numeric check, and the argument itself serves as
      // the AP:PORT cell.
      if (Err e = AppendHealth(*client, *t, apid, std::string(parts[1]), arg)) return e;
      continue;
    }
    const auto ports = ap->Ports.value_or(std::vector<vurnsdk::ApPortInfo>{});
    if (ports.empty()) {
      // This line is written at once while rows wait for the end, so such notes appear above the
      // table, and the remaining arguments are still checked.
      if (Err e = WriteOut(v, "AP " + ap_text + " does not listen on any port\n")) return e;
      continue;
    }
    for (const auto& p : ports) {
      // A range is recognised by its "-", as in "8000-8010". An access point with nothing but
      // ranges adds no row and prints no note.
      if (p.FPort.find('-') != std::string::npos) continue;  // ranges have no health check
      if (Err e = AppendHealth(*client, *t, apid, p.FPort, ap_text + ":" + p.FPort)) return e;
    }
  }
  auto text = t->Render({.NoHeader = args.NoHeader});
  if (!text) return text.error();
  // Nothing is written when the rendered text is empty, and that counts as success.
  return text->empty() ? nullptr : WriteOut(v, *text);
}

}  // namespace vurn
