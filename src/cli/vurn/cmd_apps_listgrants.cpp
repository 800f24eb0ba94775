/*
 * Builds the `listgrants` command for apps granted to others; it defines neither flags nor an
 * argument text.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdListGrants(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "listgrants",
      .usage = "list apps you granted to others",
      .action = WrapAction(v, kNeedsAccount),
  });
}

}  // namespace vurn
