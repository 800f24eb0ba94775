/*
 * Defines the ps command: ContainerListFlags supplies its flags, and the Containers handler,
 * passed through WrapAction, is its action.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/containers/listing.h"
#include "cli/vurn/shared/flags.h"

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
