/*
 * Builds the `tail` command for following the logs of a service or container from a given time.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdLogsTail(Vurn& v) {
  // The description lists the same time forms as `search`, so a change to the accepted forms has
  // to reach both texts. The since flag also starts from "00:00", but size is 10 here against 100
  // there.
  return std::make_shared<cli::Command>(cli::Command{
      .name = "tail",
      .usage = "SERVICE|CONTAINER",
      .description =
          "tail <serviceName|containerIp> -s <sinceTime> -n <size>\n"
          "\n"
          "        <time> allows:\n"
          "            2006-01-02T15:04:05Z07:00, 2006-01-02T15:04, 2006-01-02T15, 2006-01-02,\n"
          "            01-02T15:04, 01-02T15, 01-02, 02T15, 15:04, 15\n"
          "\t\t",
      .flags = {cli::StringFlag(
                    "s, since",
                    "print realtime logs since <since> in local timezone or specific timezone",
                    "00:00"),
                cli::IntFlag("n, size", "print nearest <size> logs from <since> timestamp", 10)},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
