#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdJobs(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "jobs",
      .usage = "list jobs; manage jobs",
      .hidden = true,
      .flags = {cli::BoolFlag("no-header", "list jobs without header")},
      .subcommands = {CmdJobsInstances(v)},
      .action = WrapActionCheckArgsNum(v, kNeedsPlatform, nullptr, 0),
  });
}

}  // namespace vurn
