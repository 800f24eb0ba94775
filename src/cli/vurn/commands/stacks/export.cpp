/*
 * Writes a stack as a stack file, together with the access points that route to it. The handler
 * fetches the stack, lists its access points and reads each one in full, because the listing
 * carries type, provider, host and bandwidth while the ports come from the full record. ExportAp
 * merges both halves and filters the ports. The text is generated completely before it is
 * delivered, so a failing call leaves no partial output.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/stacks/stacks.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/stackfile/export_file.h"
#include "cli/vurn/shared/stackfile/stackfile.h"
#include "ctype/number.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdStacksExport(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "export",
      .usage = "export stack sepc",
      .flags = {cli::StringFlag("o, output", "Write output to <file> instead of stdout.")},
      .action = WrapAction(v, StacksExport),
  });
}

namespace {

// A decimal port number, nothing else: ranges and names are no such port.
std::optional<int64_t> DecimalPort(const std::string& text) {
  auto n = ctype::ParseInt64(text);
  if (!n) return std::nullopt;
  return *n;
}

// What of `ap` leads to the stack `stack`: its ports with a decimal backend
// port and at least one backend there, a later frontend port replacing an
// earlier one.
stackfile::ApExport ExportAp(const vurnsdk::ListApInfo& listed, const vurnsdk::FullApInfo& ap,
                             const std::string& stack) {
  // The unit type is rebuilt from the bandwidth: -1 becomes "TRAFFIC", 10 becomes "BW_10M".
  stackfile::ApExport out{
      .Type = listed.Type,
      .Provider = listed.Provider,
      .UnitType =
          listed.Bandwidth == -1 ? "TRAFFIC" : "BW_" + std::to_string(listed.Bandwidth) + "M",
      .Host = listed.Host,
  };
  // An absent port or backend list counts as an empty one.
  for (const vurnsdk::ApPortInfo& port : ap.Ports.value_or(std::vector<vurnsdk::ApPortInfo>{})) {
    auto backend_port = DecimalPort(port.BPort);
    if (!backend_port) continue;
    stackfile::ApPort p{.BackendPort = *backend_port, .Proto = port.Proto};
    for (const auto& b : port.Backends.value_or(std::vector<vurnsdk::ApBackendInfo>{})) {
      if (b.Stack == stack) p.Backends.push_back({.Service = b.Service, .Weight = b.DefaultWeight});
    }
    // A port that serves only other stacks has no backends left by now and is skipped, so it
    // cannot replace an earlier one.
    if (p.Backends.empty()) continue;
    // The search keeps the order of first appearance: frontends 80, 443, 80 give 80 with the last
    // one's content, then 443.
    auto same = std::find_if(out.Ports.begin(), out.Ports.end(),
                             [&](const auto& e) { return e.first == port.FPort; });
    if (same != out.Ports.end()) {
      same->second = std::move(p);
    } else {
      out.Ports.emplace_back(port.FPort, std::move(p));
    }
  }
  return out;
}

}  // namespace

Err StacksExport(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, StacksExportArgs args) {
  auto stack = client->GetStackExport(context::Background(), args.Stack);
  if (!stack) return errors::Wrap(stack.error(), "fail to export service");
  // The filter uses the name in the platform's reply, not the argument, and ExportAp compares
  // backends with that same name.
  auto listed = client->ListAps(context::Background(), {.Stack = stack->Name});
  if (!listed) return errors::Wrap(listed.error(), "fail to export service");
  std::vector<stackfile::ApExport> aps;
  for (const vurnsdk::ListApInfo& l : *listed) {
    auto ap = client->GetAp(context::Background(), l.ApID);
    if (!ap) return errors::Wrap(ap.error(), "fail to export service");
    stackfile::ApExport e = ExportAp(l, *ap, stack->Name);
    // An access point with no port left for this stack is omitted from the file.
    if (!e.Ports.empty()) aps.push_back(std::move(e));
  }
  auto text = stackfile::WriteStackExport(stackfile::generateStackExport(*stack, std::move(aps)));
  if (!text) return errors::Wrap(text.error(), "fail to export service");
  if (Err e = stackfile::DeliverExport(v, args.Output, *text)) {
    return errors::Wrap(e, "fail to export service");
  }
  return nullptr;
}

}  // namespace vurn
