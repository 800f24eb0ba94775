/*
 * Builds the `scp` command for copies between containers and the local system. A container name
 * and colon mark a remote path, as in web:/tmp/a.txt; whole directories need the recursive flag.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdContainersScp(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "scp",
      .usage = "copy file between VELK pods and local system",
      .description = "SOURCE and DEST can be local file like '/home/user/hello.txt' or remote file "
                     "with format CONTAINER:<path>",
      .args_usage = "SOURCE DEST",
      .flags = {cli::BoolFlag("r, recursively", "Recursively copy entire directories")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
