/*
 * Builds the `upgrade` command. Two string flags choose what to upgrade to, by track or by
 * version, and two boolean flags, `keep` and `force`, cover the backup and a move to an older
 * version. Its action is made from NotImplemented.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdUpgrade(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "upgrade",
      .usage = "detect latest version and upgrade binary",
      .flags = {cli::StringFlag("release-track",
                                "specify release track. available options are 'beta' and "
                                "'nightly'. 'nightly' will be unstable but have more features"),
                cli::StringFlag("target-version",
                                "version to upgrade to. default to latest version"),
                cli::BoolFlag("k, keep", "backup current binary before upgrade"),
                cli::BoolFlag("f, force", "always upgrade even if target version is older")},
      .action = WrapAction(v, NotImplemented),
  });
}

}  // namespace vurn
