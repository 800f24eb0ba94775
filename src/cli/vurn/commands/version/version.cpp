/*
 * Defines the `version` command: CmdVersion passes ShowVersion to WrapAction as the action, and
 * the handler joins the whole line first so that a single write sends it.
 */
#include "cli/vurn/commands/version/version.h"

#include <string>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/env/env.h"
#include "cli/vurn/frame/invoker.h"

namespace vurn {

cli::CommandPtr CmdVersion(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "version",
      .usage = "show version info",
      .action = WrapAction(v, ShowVersion),
  });
}

Err ShowVersion(Vurn& v, cli::Context&, VersionArgs) {
  const std::string line = v.AppName + " version " + VersionText() + "\n";
  v.Out->write(line.data(), static_cast<std::streamsize>(line.size()));
  return nullptr;
}

}  // namespace vurn
