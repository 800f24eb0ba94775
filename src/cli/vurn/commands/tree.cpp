#include "cli/vurn/commands/commands.h"

namespace vurn {

std::vector<cli::CommandPtr> BuildCommandTree(Vurn& v) {
  // The order is the help listing's order.
  return {CmdStacks(v),  CmdServices(v),   CmdJobs(v), CmdSsh(v),  CmdMaps(v),   CmdEnv(v),
          CmdLogin(v),   CmdInfo(v),       CmdVpn(v),  CmdLogs(v), CmdImages(v), CmdUpgrade(v),
          CmdVersion(v), CmdContainers(v), CmdPs(v),   CmdApps(v), CmdLogout(v), CmdAlerts(v)};
}

}  // namespace vurn
