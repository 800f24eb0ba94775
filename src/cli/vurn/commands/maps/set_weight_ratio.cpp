/*
 * Sends per-container weight ratios for one port of a network access point, or an empty list that
 * clears them. FindApPort resolves the AP:PORT text first, then the comma-separated
 * CONTAINER_IP=RATIO items are parsed into a vector. A bad item returns before ApSetContainer
 * runs, so a partly valid list sends nothing.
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

cli::CommandPtr CmdMapsSetWeightRatio(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "set-weight-ratio",
      .usage = "set weight for some containers individually for a port of a network access point",
      .description = "RATIO in [0, 1]",
      .args_usage = "AP:PORT CONTAINER_IP=RATIO,[CONTAINER_IP=RATIO]...",
      .flags = {cli::BoolFlag("clear", "clear all container options")},
      .action = WrapAction(v, MapsSetWeightRatio),
  });
}

Err MapsSetWeightRatio(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                       MapsSetWeightRatioArgs args) {
  auto target = FindApPort(*client, *rootAppClient, *appClient, args.ApPortEntry);
  if (!target) return target.error();
  const std::string port_text = std::to_string(target->entry.port);
  const std::string shown = target->entry.ap + ":" + port_text;

  std::vector<vurnsdk::SetApContainerOptionsArgs> options;
  // Without this check, a forgotten list would go out empty, just as a clear does. With both
  // options and --clear given, the options are sent and the flag has no effect.
  if (args.ContainerOptions.empty() && !args.Clear) {
    return errors::New("Container options cannot be empty, use --clear to clear container options");
  }
  if (!args.ContainerOptions.empty()) {
    for (std::string_view item : SplitEvery(args.ContainerOptions, ',')) {
      auto kv = SplitEvery(item, '=');
      // An item must split into exactly an address and a ratio; one bad item rejects the whole
      // command.
      if (kv.size() != 2) {
        return errors::New("Bad format of specification of container options: " +
                           std::string(item));
      }
      auto ratio = ParseRatio(kv[1]);
      if (!ratio) {
        return errors::Wrap(ratio.error(),
                            "Bad format of ratio specification: " + std::string(kv[1]));
      }
      options.push_back({std::string(kv[0]), *ratio});
    }
  }
  if (Err e = client->ApSetContainer(context::Background(), std::to_string(target->ap.ApID),
                                     port_text, options)) {
    return errors::Wrap(e, "Failed to set container options ");
  }
  // Chosen by the options rather than by the flag, so the message matches what was sent when both
  // are given.
  const char* done = args.ContainerOptions.empty() ? "Successfully cleared container options for "
                                                   : "Successfully set container options for ";
  return WriteOut(v, done + shown + "\n");
}

}  // namespace vurn
