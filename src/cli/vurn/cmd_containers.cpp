/*
 * Builds the `containers` command around the Containers handler and attaches six subcommands.
 */
#include "cli/vurn/cmd_containers.h"

#include "cli/vurn/cmd.h"
#include "cli/vurn/cmd_flags.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdContainers(Vurn& v) {
  // Joined adds with-gpu-uuid, an option `ps` lacks, to the flags from ContainerListFlags; it is
  // given true here, while ContainersArgs starts the field at false.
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
