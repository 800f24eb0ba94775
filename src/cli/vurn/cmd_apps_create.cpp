/*
 * Builds the `create` command for one app name; the region comes through a flag that the help text
 * calls required.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdAppsCreate(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "create",
      .usage = "create apps",
      .args_usage = "APP",
      .flags = {cli::StringFlag("region", "region of the app(e.g. 'nq', 'bq'), required")},
      .action = WrapAction(v, kNeedsAccount),
  });
}

}  // namespace vurn
