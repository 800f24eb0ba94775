/*
 * Builds the `services` command, which is both a listing in its own right and the parent of the
 * service subcommands.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

// The subcommand factories run here with the same `v`, so building this command builds its whole
// subtree; a new subcommand has to be added to this list to be reachable under `services`. The
// listing's own action is wrapped with an argument count of 0.
cli::CommandPtr CmdServices(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "services",
      .usage = "list services; manage services",
      .flags = {cli::BoolFlag("no-header", "list services without header"),
                cli::BoolFlag("no-truncate",
                              "not truncate columns when term length is not large enough")},
      .subcommands = {CmdServicesRun(v), CmdServicesInspect(v), CmdServicesRm(v),
                      CmdServicesScale(v), CmdServicesExport(v), CmdServicesExtendVolume(v),
                      CmdServicesRmVolume(v), CmdServicesStart(v), CmdServicesStop(v),
                      CmdServicesUpdate(v), CmdServicesDeploy(v), CmdServicesExpose(v),
                      CmdServicesUnexpose(v), CmdServicesSetNat(v), CmdServicesGetNat(v)},
      .action = WrapActionCheckArgsNum(v, kNeedsPlatform, nullptr, 0),
  });
}

}  // namespace vurn
