/*
 * Builds the `search` command for querying logs of services, containers, jobs and access points.
 * The usage string doubles as a manual: it lists the accepted time forms and the tab-separated
 * access log fields. The flags then choose the time window, the source, the amount and the extra
 * fields to print.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

cli::CommandPtr CmdLogsSearch(Vurn& v) {
  // The time forms are Go-style layouts written with a sample date, so "01-02T15" means month, day
  // and hour: 9 March at 14h is "03-09T14". The from-time value "00:00" fits the "15:04" form,
  // hour and minute without a date. In the log flag's help, the escape sequences switch a terminal
  // to bold red and back; dropping the closing one would colour the text after it.
  return std::make_shared<cli::Command>(cli::Command{
      .name = "search",
      .usage = "SERVICE|CONTAINER|JOBINSTACE|JOBTASK|DOMAIN|GATEID\n"
               "\n"
               "\t\ttime format accepts:\n"
               "\t\t2006-01-02T15:04:05Z07:00, 2006-01-02T15:04, 2006-01-02T15, 2006-01-02,\n"
               "\t\t01-02T15:04, 01-02T15, 01-02, 02T15, 15:04, 15\n"
               "\t\t\n"
               "\t\tthe access log format (the empty field will be replaced by \"-\"):\n"
               "\t\t<collectedAt>\t<method>\t<url>\t<requestHeader> "
               "\t<requestParams>\t<requestBody>\t<statusCode>\t<responseHeader>\t<responseBody>\t<"
               "elapsedMs>",
      .flags =
          {cli::StringFlag("q, query", "query string"),
           cli::StringFlag("l, log",
                           "search log content of \x1b"
                           "[1;31mSERVICE|CONTAINER|JOBINSTANCE|JOBTASK\x1b"
                           "[0m"),
           cli::IntFlag("n, size", "", 100),
           cli::StringFlag("f, from-time", "search logs since <time> in local timezone", "00:00"),
           cli::StringFlag("t, to-time", "search logs until <time> in local timezone"),
           cli::StringFlag("d, duration", "search logs in <duration> since <fromTime>"),
           cli::StringFlag("s, source",
                           "search logs from <source>, accepts stdout, stderr and file"),
           cli::StringFlag(
               "with",
               "\"<info1>;<info2>\", print extra info, e.g. \"time;container;jobInstace;jobTask\", "
               "set this flag as \"all\" will print all available log fields"),
           cli::BoolFlag("tail",
                         "print the nearest N logs before the to-time instead of those after the "
                         "from-time, the to-time being the current time by default"),
           cli::BoolFlag("a, print-all", "print all logs"),
           cli::BoolFlag("print-time", "print log collect time"),
           cli::BoolFlag("no-summary", "don't print summary")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
