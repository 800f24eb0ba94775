/*
 * Builds the "methods" group under "alert", which wraps kNeedsApp where the container and map
 * groups wrap kNeedsPlatform.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdAlertMethods(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "methods",
      .usage = "list contact methods.",
      .flags = {cli::BoolFlag("no-header", "return alert method without header")},
      .subcommands = {CmdAlertMethodAdd(v), CmdAlertMethodUpdate(v), CmdAlertMethodRemove(v)},
      .action = WrapAction(v, kNeedsApp),
  });
}

}  // namespace vurn
