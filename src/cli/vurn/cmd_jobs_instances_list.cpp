/*
 * Builds the `list` command for the instances of one named job. The count flag is given 10, and
 * two separate switches control the header row and the truncation of columns on a narrow terminal.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdJobsInstancesList(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "list",
      .usage = "list jobs instances; manage jobs instances",
      .args_usage = "<jobName>",
      .flags = {cli::IntFlag("n", "the number of instances would be listed", 10),
                cli::BoolFlag("no-header", "list jobs without header"),
                cli::BoolFlag("no-truncate",
                              "not truncate columns when term length is not large enough")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
