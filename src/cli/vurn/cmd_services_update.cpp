/*
 * Builds the `update` command, which is mainly its set of flags: string, integer and boolean
 * settings for a service, with kNeedsPlatform as the action's source.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdServicesUpdate(Vurn& v) {
  // Settings with several entries are declared as one string flag each, and the format stands only
  // in the help text, e.g. `e1=v1;e2=v2` for `envs`. A shell normally takes `;` as the end of a
  // command, so such values have to be quoted when typed. `gpus` is the one flag here given the
  // two extra arguments, an empty string and true.
  return std::make_shared<cli::Command>(cli::Command{
      .name = "update",
      .usage = "update service",
      .args_usage = "SERVICE",
      .flags = {cli::StringFlag("i, image", "image of container"),
                cli::StringFlag(
                    "c, cmd",
                    "overwrite the default CMD of the image, e.g. './program args1 arg2'"),
                cli::StringFlag("entrypoint", "overwrite the default ENTRYPOINT of the image"),
                cli::StringFlag("w, workdir", "working directory inside the container"),
                cli::StringFlag("e, envs", "environment for the process (e1=v1;e2=v2;...)"),
                cli::StringFlag("hosts", "set a custom host-to-IP mapping (host:ip;host2:ip2;...)"),
                cli::IntFlag("stop-grace-sec", "seconds to wait before force killing a container"),
                cli::IntFlag("update-parallelism",
                             "maximum number of containers updated simultaneously"),
                cli::StringFlag("unit-type", "container unit type"),
                cli::StringFlag("metadata", "set a custom metadata mapping (k1=v1;k2=v2;...)"),
                cli::StringFlag("log-collectors",
                                "set a logFilePath config in container "
                                "(directory=/var/log/,patterns=*.log|*.bak;...)"),
                cli::StringFlag("gpus", "set a gpu use by service (<uuid1>;<uuid2>;...)", "", true),
                cli::BoolFlag("m, manual", "update manually later")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
