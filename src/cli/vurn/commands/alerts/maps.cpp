/*
 * Prints a table of the alert rules set on access points, and attaches the subcommands that change
 * those rules. The handler lists the access points, asks for the alert of each one at each level,
 * and fetches an access point's details only once a rule is found. Rows gather in one table that
 * is rendered at the end, so an error that ends the loop prints no partial table.
 */
#include "cli/utils/table/table.h"
#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/aps/aps.h"
#include "context/context.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdAlertMaps(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "maps",
      .usage = "show all map alerts; subcommands to manage map alerts",
      .flags = {cli::BoolFlag("no-header", "return alerts without header"),
                cli::BoolFlag("no-truncate", "Do not truncate columns of table")},
      .subcommands = {CmdMapsSetAlert(v), CmdMapsDelAlert(v), CmdMapsAppendAlertMethod(v),
                      CmdMapsSubtractAlertMethod(v), CmdMapsUpdateAlertThreshold(v)},
      .action = WrapAction(v, AlertMaps),
  });
}

namespace {

// The IP or domain cell by the type GetAp gives; nullopt: no row.
std::optional<std::string> AddressCell(const vurnsdk::ListApInfo& listed,
                                       const vurnsdk::FullApInfo& full, const std::string& suffix) {
  if (full.Type == vurnsdk::kApPublicIp) return listed.IP;
  if (full.Type == vurnsdk::kApInternalIp) {
    return listed.Host.empty() ? listed.IP : listed.IP + "(" + listed.Host + ")";
  }
  if (full.Type == vurnsdk::kApDomain) return full.Domain + "." + suffix;
  return std::nullopt;
}

}  // namespace

Err AlertMaps(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
              AlertMapsArgs args) {
  auto aps = client->ListAps(context::Background(), {});
  if (!aps) return errors::Wrap(aps.error(), "failed to list network access points");
  auto t = table::NewTable({"MAP_ID", "IP/DOMAIN", "LEVEL", "THRESHOLD", "METHODS"}, v.Term);
  auto suffix = getSysDomainSuffix(*rootAppClient, *appClient);
  // A failed lookup leaves the suffix empty and does not end the listing; only domain cells use
  // it.
  const std::string sys_suffix = suffix ? *suffix : "";
  for (const vurnsdk::ListApInfo& ap : *aps) {
    // This tests the type from the list call, while AddressCell tests the type from GetAp.
    if (ap.Type == vurnsdk::kApInternalIp) continue;
    for (const char* level : alerts::kLevels) {
      auto rules = client->GetApAlert(context::Background(), ap.ApID, level);
      if (!rules) {
        return errors::Wrap(rules.error(), std::string("Failed to get ") + level +
                                               " alert info from MAP:" + ap.ApID);
      }
      if (rules->empty()) continue;
      std::vector<std::string> row;
      auto full = client->GetAp(context::Background(), ap.ApID);
      if (!full) {
        // A failed detail lookup costs only this row, unlike a failed alert read, which ends the
        // command.
        row = {ap.ApID, "Failed to get details", "", "", ""};
      } else if (auto cell = AddressCell(ap, *full, sys_suffix)) {
        // The empty case was skipped above, so front() is valid; only the first rule returned for
        // the level is shown.
        const vurnsdk::ApAlertInfo& rule = rules->front();
        row = {ap.ApID, *cell, level, alerts::ThresholdCell(rule.Threshold),
               alerts::MethodsCell(rule.Methods)};
      } else {
        // The type is none of the three that AddressCell knows, so the rule gets no row.
        continue;
      }
      if (Err e = t->Append(std::move(row))) return errors::Wrap(e, "failed to list map alert");
    }
  }
  auto text = t->Render({.NoHeader = args.NoHeader, .NoTruncate = args.NoTruncate});
  if (!text) return errors::Wrap(text.error(), "failed to list map alert");
  return alerts::WriteLine(v, *text, "failed to list map alert");
}

}  // namespace vurn
