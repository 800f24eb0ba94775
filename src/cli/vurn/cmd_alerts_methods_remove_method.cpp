#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdAlertMethodRemove(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "remove-method",
      .usage = "remove contact method.",
      .args_usage = "<ID>",
      .action = WrapAction(v, kNeedsApp),
  });
}

}  // namespace vurn
