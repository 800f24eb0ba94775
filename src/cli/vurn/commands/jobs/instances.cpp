/*
 * Groups the `list` and `inspect` subcommands under `instances`, which has no action of its own.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"

namespace vurn {

cli::CommandPtr CmdJobsInstances(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "instances",
      .subcommands = {CmdJobsInstancesList(v), CmdJobsInstacesInspect(v)},
  });
}

}  // namespace vurn
