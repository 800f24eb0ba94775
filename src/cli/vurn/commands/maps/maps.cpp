/*
 * Builds the parent maps command with its subcommands and, when run by itself, lists the access
 * points as a table. The flags settle the filter and the columns first, then the platform's
 * listing supplies the ids, and each id is looked up again for its details. A row mixes both
 * sources, and its cells must be pushed in the order the columns were declared. The cell helpers
 * above the handler turn one record into text and make no platform calls.
 */
#include "cli/vurn/commands/maps/maps.h"

#include <string>
#include <vector>

#include "cli/utils/table/table.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/aps/aps.h"
#include "cli/vurn/shared/output/output.h"
#include "cli/vurn/shared/refs/refs.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdMaps(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "maps",
      .usage = "List all network access points of current user; subcommands to manage network "
               "access points",
      .flags = {cli::BoolFlag("no-header", "list network access points without header"),
                cli::BoolFlag("no-truncate", "Do not truncate columns of table"),
                cli::BoolFlag("u, show-unit-type", "show unit type of each network access point"),
                cli::BoolFlag("d, custom-domains",
                              "show custom domains of network access points(domain only)"),
                cli::BoolFlag("n, show-title", "show titles of network access points"),
                cli::BoolFlag("a, show-all", "show all information"),
                cli::StringFlag("title", "show network access points with specified title"),
                cli::StringFlag("service",
                                "show network access points with specified backend service")},
      .subcommands = {CmdMapsCreate(v), CmdMapsInspect(v), CmdMapsUpdate(v), CmdMapsHealthCheck(v),
                      CmdMapsSetPort(v), CmdMapsIPProviders(v), CmdMapsSetWeightRatio(v),
                      CmdMapsReleasePort(v), CmdMapsRm(v), CmdMapsBindDomain(v),
                      CmdMapsUnbindDomain(v), CmdMapsSetPortRange(v), CmdMapsReleasePortRange(v)},
      .action = WrapActionCheckArgsNum(v, Maps, nullptr, 0),
  });
}

namespace {

// Puts the separator only between items, so {"a", "b"} with "," gives "a,b" and an empty list
// gives an empty string, which leaves the table cell blank.
std::string Joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// A unit type set on the record wins; otherwise the cell is derived from the type. For a public
// IP, a bandwidth of 5 gives BW_5M, -1 gives TRAFFIC and 0 stays blank. Types other than domain
// and public IP are blank too.
std::string UnitTypeCell(const vurnsdk::FullApInfo& ap) {
  if (!ap.UnitType.empty()) return ap.UnitType;
  if (ap.Type == vurnsdk::kApDomain) return "TRAFFIC";
  if (ap.Type != vurnsdk::kApPublicIp) return "";
  if (ap.Bandwidth > 0) return "BW_" + std::to_string(ap.Bandwidth) + "M";
  return ap.Bandwidth == -1 ? "TRAFFIC" : "";
}

// Writes each port as FRONT=>BACKENDS(PROTO). Front port 80 with protocol HTTP, back port 8080 and
// backends web in stack default and api in stack s gives "80=>web:8080|s/api:8080(HTTP)". Without
// backends the arrow is left out, and an outward IP drops the stack names and adds /OUT after the
// protocol.
std::string ListenCell(const vurnsdk::FullApInfo& ap) {
  const bool outward = ap.Type == vurnsdk::kApOutwardIp;
  std::vector<std::string> ports;
  for (const auto& port : ap.Ports.value_or(std::vector<vurnsdk::ApPortInfo>{})) {
    std::vector<std::string> backends;
    for (const auto& b : port.Backends.value_or(std::vector<vurnsdk::ApBackendInfo>{})) {
      std::string name = b.Stack == "default" || outward ? b.Service : b.Stack + "/" + b.Service;
      backends.push_back(name + ":" + port.BPort);
    }
    std::string text = port.FPort;
    if (!backends.empty()) text += "=>" + Joined(backends, "|");
    text += "(" + port.Proto + (outward ? "/OUT" : "") + ")";
    ports.push_back(std::move(text));
  }
  return Joined(ports, ",");
}

}  // namespace

Err Maps(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient, MapsArgs args) {
  // Must run before the columns are chosen, because the header and every row read these three
  // flags and not ShowAll.
  if (args.ShowAll) args.ShowUnitType = args.ShowTitle = args.CustomDomains = true;
  vurnsdk::ListApsArgs filter;
  if (!args.Title.empty()) {
    filter.Title = args.Title;
    // Filtering by title also turns the title column on, even when its own flag was not given.
    args.ShowTitle = true;
  }
  if (!args.Service.empty()) {
    auto ref = parseService(args.Service);
    if (!ref) return errors::Wrap(ref.error(), "bad format of service name specification");
    // The filter takes the STACK/SERVICE form, so a service given without a stack, such as web, is
    // sent as default/web.
    filter.Service = (ref->stack.empty() ? "default" : ref->stack) + "/" + ref->service;
  }
  auto listed = client->ListAps(context::Background(), filter);
  if (!listed) return errors::Wrap(listed.error(), "failed to list network access points");

  // The order of these pushes is the contract for the row loop below: a column added here needs a
  // cell pushed at the same place there.
  std::vector<std::string> columns{"ID"};
  if (args.ShowTitle) columns.push_back("TITLE");
  columns.insert(columns.end(), {"IP/DOMAIN", "TYPE(PROVIDER)"});
  if (args.ShowUnitType) columns.push_back("UNIT TYPE");
  columns.push_back("LISTEN");
  if (args.CustomDomains) columns.push_back("CUSTOM DOMAINS");
  auto t = table::NewTable(columns, v.Term);

  // An unreadable suffix still lists: its domains end in a bare ".".
  const std::string suffix = getSysDomainSuffix(*rootAppClient, *appClient).value_or("");

  for (const auto& listedAp : *listed) {
    std::vector<std::string> cells{listedAp.ApID};
    auto ap = client->GetAp(context::Background(), listedAp.ApID);
    if (!ap) {
      cells.push_back("Failed to get details");
      // Pads the row with empty cells up to the column count. The message sits right after the ID,
      // so it falls under TITLE when that column is shown and under IP/DOMAIN otherwise.
      cells.resize(columns.size());
      t->Append(std::move(cells));
      continue;
    }
    std::string address, type;
    if (ap->Type == vurnsdk::kApPublicIp) {
      // IP, host and provider are taken from the listing entry, while type, title, domain and
      // ports come from the detailed record.
      address = listedAp.IP;
      type = ap->Type + "(" + listedAp.Provider + ")";
    } else if (ap->Type == vurnsdk::kApInternalIp || ap->Type == vurnsdk::kApOutwardIp) {
      address = listedAp.IP + (listedAp.Host.empty() ? "" : "(" + listedAp.Host + ")");
      type = ap->Type;
    } else if (ap->Type == vurnsdk::kApDomain) {
      address = ap->Domain + "." + suffix;
      type = ap->Type;
    } else {
      // An access point of another type gets no row at all, unlike one whose details could not be
      // fetched.
      continue;
    }
    if (args.ShowTitle) cells.push_back(ap->Title.empty() ? "<untitled>" : ap->Title);
    cells.push_back(address);
    cells.push_back(type);
    if (args.ShowUnitType) cells.push_back(UnitTypeCell(*ap));
    cells.push_back(ListenCell(*ap));
    if (args.CustomDomains) {
      // The dash marks access points that are not domains; a domain without custom domains shows
      // an empty cell instead.
      cells.push_back(ap->Type == vurnsdk::kApDomain
                          ? Joined(ap->UserDomains.value_or(std::vector<std::string>{}), ",")
                          : "-");
    }
    t->Append(std::move(cells));
  }

  auto text = t->Render({.NoHeader = args.NoHeader,
                         .NoTruncate = args.NoTruncate,
                         .TruncateColumns = {"LISTEN", "CUSTOM DOMAINS"}});
  if (!text) return errors::Wrap(text.error(), "failed to list network access points");
  return WriteOut(v, *text);
}

}  // namespace vurn
