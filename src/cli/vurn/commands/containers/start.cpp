/*
 * Registers the start subcommand and runs it by passing its container arguments to
 * ChangeContainerStates along with the texts and client call for starting.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/containers/containers.h"
#include "cli/vurn/commands/containers/state_change.h"
#include "cli/vurn/frame/invoker.h"

namespace vurn {

cli::CommandPtr CmdContainersStart(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "start",
      .usage = "start containers",
      .args_usage = "CONTAINER [CONTAINER]...",
      .action = WrapAction(v, ContainersStart),
  });
}

Err ContainersStart(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client,
                    ContainersStartArgs args) {
  // The wrap text prefixes resolve and call errors alike, and the progress text needs its "{}" for
  // the argument as typed.
  static constexpr ContainerStateChange kChange{"Starting {}...", "fail to start container",
                                                &vurnsdk::VelkClient::StartContainer};
  return ChangeContainerStates(v, client, *args.Containers, kChange);
}

}  // namespace vurn
