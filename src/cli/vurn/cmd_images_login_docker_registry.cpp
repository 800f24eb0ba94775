/*
 * Builds the `login-docker-registry` command, which defines no flags and sits under `images`
 * beside push and pull.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdImagesLoginDockerRegistry(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "login-docker-registry",
      .usage = "login local docker with Zarvo Hub credentials",
      .action = WrapAction(v, kNeedsIndex),
  });
}

}  // namespace vurn
