/*
 * Prints a table with the outward NAT IP of each named service. Rows are added in argument order
 * and rendered after the last lookup, so one bad name or failed request ends the command without a
 * table. With no names given, the table gets no rows.
 */
#include "cli/utils/table/table.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/services/services.h"
#include "cli/vurn/frame/completion/platform_sources.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/output.h"
#include "cli/vurn/shared/refs/refs.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdServicesGetNat(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "get-nat",
      .usage = "Get outward NAT IP of services",
      .description = "SERVICE name of service",
      .args_usage = "SERVICE [SERVICE...]",
      .flags = {cli::BoolFlag("no-header", "list NAT ips of services without header")},
      .action =
          WrapAction(v, ServicesGetNat, PlatformCompleter<ServiceSuggestions>(v, {"get-nat"})),
  });
}

Err ServicesGetNat(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ServiceGetNatArgs args) {
  auto t = table::NewTable({"service", "nat_ip"}, v.Term);
  for (const std::string& arg : args.ServiceNames.value_or(std::vector<std::string>{})) {
    auto ref = parseService(arg);
    if (!ref) return errors::Wrap(ref.error(), "Invalid service name:" + arg);
    // Stored in ref itself, so that the request and the table row agree on the stack: a bare web
    // is looked up in default and listed as default/web.
    if (ref->stack.empty()) ref->stack = "default";
    auto ip = client->GetServiceNatIP(context::Background(), ref->stack, ref->service);
    if (!ip) return errors::Wrap(ip.error(), "failed to get NAT IP");
    t->Append({ref->stack + "/" + ref->service, *ip});
  }
  auto text = t->Render({.NoHeader = args.NoHeader});
  if (!text) return errors::Wrap(text.error(), "failed to get NAT IP");
  if (Err e = WriteOut(v, *text)) return errors::Wrap(e, "failed to get NAT IP");
  return nullptr;
}

}  // namespace vurn
