/*
 * Builds the `stop` subcommand for containers and its action, which passes the named containers on
 * to the shared ChangeContainerStates together with a progress text, a failure text and the client
 * method that does the stopping.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/containers/containers.h"
#include "cli/vurn/commands/containers/state_change.h"
#include "cli/vurn/frame/invoker.h"

namespace vurn {

cli::CommandPtr CmdContainersStop(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "stop",
      .usage = "stop containers",
      .args_usage = "CONTAINER [CONTAINER]...",
      .action = WrapAction(v, ContainersStop),
  });
}

Err ContainersStop(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ContainersStopArgs args) {
  static constexpr ContainerStateChange kChange{"Stopping {}...", "fail to stop container",
                                                &vurnsdk::VelkClient::StopContainer};
  return ChangeContainerStates(v, client, *args.Containers, kChange);
}

}  // namespace vurn
