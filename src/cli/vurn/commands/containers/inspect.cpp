/*
 * Resolves each container argument to an IP, fetches its inspect record and prints what it
 * gathered as JSON. Output comes only after the last fetch, so an argument that fails to resolve
 * or fetch ends the command with nothing printed, even when earlier ones succeeded.
 */
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/containers/containers.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/output.h"
#include "cli/vurn/shared/refs/container_ips.h"
#include "cli/vurn/shared/refs/refs.h"
#include "errors/errors.h"
#include "json/record.h"

namespace vurn {

cli::CommandPtr CmdContainersInspect(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "inspect",
      .usage = "inspect containers",
      .args_usage = "CONTAINER [CONTAINER]...",
      .action = WrapAction(v, ContainersInspect),
  });
}

Err ContainersInspect(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client,
                      ContainersInspectArgs args) {
  constexpr char kFailed[] = "fail to inspect container";
  const ContainerIpsLookup lookup = ContainerIpsOf(client);
  std::vector<vurnsdk::ContainerInfo> records;
  for (const std::string& arg : args.Containers.value_or(std::vector<std::string>{})) {
    auto ip = parseContainer(lookup, arg);
    if (!ip) return errors::Wrap(ip.error(), kFailed);
    auto info = client->GetContainerInspect(context::Background(), *ip);
    if (!info) return errors::Wrap(info.error(), kFailed);
    records.push_back(std::move(*info));
  }
  // A single record is encoded by itself, while any other count is encoded as a list. Naming one
  // container twice gives two records, and so a list.
  auto text = records.size() == 1 ? json::Encode(records[0], 4) : json::Encode(records, 4);
  if (!text) return errors::Wrap(text.error(), kFailed);
  if (Err e = WriteOut(v, *text + "\n")) return errors::Wrap(e, kFailed);
  return nullptr;
}

}  // namespace vurn
