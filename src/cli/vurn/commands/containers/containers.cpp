/*
 * Builds the `containers` command, which lists containers itself and also holds the subcommands
 * that act on single ones; the gpu flag is joined to the common list flags here, so those stay
 * free of it.
 */
#include "cli/vurn/commands/containers/containers.h"

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/flags.h"

namespace vurn {

cli::CommandPtr CmdContainers(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "containers",
      .usage = "show containers",
      .flags = Joined(ContainerListFlags(),
                      {cli::BoolFlag("with-gpu-uuid", "list gpu uuid usage by container", true)}),
      .subcommands = {CmdContainersInspect(v), CmdContainersScp(v), CmdContainersCommit(v),
                      CmdContainersStop(v), CmdContainersStart(v), CmdContainersRestart(v)},
      .action = WrapAction(v, Containers),
  });
}

}  // namespace vurn
