/*
 * Registers the restart subcommand and runs it by passing its container arguments to
 * ChangeContainerStates, which does the resolving, calling and printing.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/containers/containers.h"
#include "cli/vurn/commands/containers/state_change.h"
#include "cli/vurn/frame/invoker.h"

namespace vurn {

cli::CommandPtr CmdContainersRestart(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "restart",
      .usage = "restart containers",
      .args_usage = "CONTAINER [CONTAINER]...",
      .action = WrapAction(v, ContainersRestart),
  });
}

Err ContainersRestart(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client,
                      ContainersRestartArgs args) {
  // The pointer to member picks the client call, and the "{}" takes each argument as typed, so
  // "web" prints "Restarting web...".
  static constexpr ContainerStateChange kChange{"Restarting {}...", "fail to restart container",
                                                &vurnsdk::VelkClient::RestartContainer};
  return ChangeContainerStates(v, client, *args.Containers, kChange);
}

}  // namespace vurn
