/*
 * Builds the `maps` command, which lists network access points and gathers the thirteen
 * subcommands that manage them. Five of its flags choose what the table shows, and two narrow the
 * listing by title or backend service.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdMaps(Vurn& v) {
  // The long flag names are the dashed forms of the MapsArgs fields, for example show-unit-type
  // for ShowUnitType, so rename both together. The 0 at the end is the argument count to check:
  // the listing takes no positional arguments, and filtering goes through the title and service
  // flags.
  return std::make_shared<cli::Command>(cli::Command{
      .name = "maps",
      .usage = "List all network access points of current user; subcommands to manage network "
               "access points",
      .flags = {cli::BoolFlag("no-header", "list network access points without header"),
                cli::BoolFlag("no-truncate", "Do not truncate columns of table"),
                cli::BoolFlag("u, show-unit-type", "show unit type of each network access point"),
                cli::BoolFlag("d, custom-domains",
                              "show custom domains of network access points(domain only)"),
                cli::BoolFlag("n, show-title", "show titles of network access points"),
                cli::BoolFlag("a, show-all", "show all information"),
                cli::StringFlag("title", "show network access points with specified title"),
                cli::StringFlag("service",
                                "show network access points with specified backend service")},
      .subcommands = {CmdMapsCreate(v), CmdMapsInspect(v), CmdMapsUpdate(v), CmdMapsHealthCheck(v),
                      CmdMapsSetPort(v), CmdMapsIPProviders(v), CmdMapsSetWeightRatio(v),
                      CmdMapsReleasePort(v), CmdMapsRm(v), CmdMapsBindDomain(v),
                      CmdMapsUnbindDomain(v), CmdMapsSetPortRange(v), CmdMapsReleasePortRange(v)},
      .action = WrapActionCheckArgsNum(v, kNeedsPlatform, nullptr, 0),
  });
}

}  // namespace vurn
