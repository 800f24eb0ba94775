/*
 * Builds the `ps` command, which hands the Containers handler to WrapAction and takes its flags
 * from ContainerListFlags.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/cmd_flags.h"
#include "cli/vurn/commands.h"
#include "cli/vurn/containers/listing.h"

namespace vurn {

cli::CommandPtr CmdPs(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "ps",
      .usage = "show containers",
      .flags = ContainerListFlags(),
      .action = WrapAction(v, Containers),
  });
}

}  // namespace vurn
