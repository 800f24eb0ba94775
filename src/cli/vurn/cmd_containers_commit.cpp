/*
 * Builds the `commit` command, whose argument text names the container first and the image to
 * create from it second.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdContainersCommit(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "commit",
      .usage = "commit container to docker image on platform",
      .args_usage = "CONTAINER IMAGE",
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
