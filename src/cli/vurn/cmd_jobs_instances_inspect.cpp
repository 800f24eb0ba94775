/*
 * Builds the `inspect` command, which takes the job name before the instance ID.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

// The spelling of this function's name has to match the call in CmdJobsInstances.
cli::CommandPtr CmdJobsInstacesInspect(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "inspect",
      .usage = "inspect a job instance",
      .args_usage = "<jobName> <jobInstanceId>",
      .flags = {cli::BoolFlag("no-header", "list jobs without header")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
