#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdMapsIPProviders(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "ip-providers",
      .usage = "show all available public IP providers",
      .flags = {cli::BoolFlag("no-header", "list network access points without header")},
      .action = WrapActionCheckArgsNum(v, kNeedsPlatform, nullptr, 0),
  });
}

}  // namespace vurn
