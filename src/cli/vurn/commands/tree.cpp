#include "cli/vurn/commands/tree.h"

#include <array>

#include "cli/vurn/commands/commands.h"

namespace vurn {
namespace {

struct TopCommand {
  std::string_view name;
  cli::CommandPtr (*build)(Vurn&);
};

// The order is the help listing's order. A name here is the name its builder
// gives the command (none of them has an alias).
constexpr std::array<TopCommand, 18> kTopCommands = {{
    {"stacks", CmdStacks},
    {"services", CmdServices},
    {"jobs", CmdJobs},
    {"ssh", CmdSsh},
    {"maps", CmdMaps},
    {"env", CmdEnv},
    {"login", CmdLogin},
    {"info", CmdInfo},
    {"vpn", CmdVpn},
    {"logs", CmdLogs},
    {"images", CmdImages},
    {"upgrade", CmdUpgrade},
    {"version", CmdVersion},
    {"containers", CmdContainers},
    {"ps", CmdPs},
    {"apps", CmdApps},
    {"logout", CmdLogout},
    {"alert", CmdAlerts},
}};

}  // namespace

std::vector<cli::CommandPtr> BuildCommandTree(Vurn& v) {
  std::vector<cli::CommandPtr> tree;
  tree.reserve(kTopCommands.size());
  for (const auto& top : kTopCommands) tree.push_back(top.build(v));
  return tree;
}

std::vector<cli::CommandPtr> BuildCommandTreeFor(Vurn& v, std::string_view word) {
  for (const auto& top : kTopCommands) {
    if (top.name == word) return {top.build(v)};
  }
  return BuildCommandTree(v);
}

}  // namespace vurn
