/*
 * Groups `list` and `inspect` under `instances`; the group itself sets no action.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdJobsInstances(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "instances",
      .subcommands = {CmdJobsInstancesList(v), CmdJobsInstacesInspect(v)},
  });
}

}  // namespace vurn
