// What the log commands share: the argument record of `logs search`, the
// line format of its hits, and writing to the output. Pure but for the
// writes; any thread.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/utils/decode/decode.h"
#include "vurnsdk/log_records.h"

namespace vurn {

struct LogsSearchArgs {
  std::string Target;
  std::string Query;  // later the assembled search query
  std::string Log;
  int64_t Size = 0;
  decode::Time FromTime;
  decode::Time ToTime;  // zero: not given
  decode::Duration Duration{0};
  std::string Source;
  bool Tail = false;
  bool PrintTime = false;
  bool PrintAll = false;
  bool NoSummary = false;
  decode::List With;       // split at ";"
  std::string repoType;    // not from the command line: "pod" or "access"
  size_t queryMarker = 0;  // where each page's bound goes into the assembled Query
  static constexpr auto kFields = std::tuple{
      decode::Field{"Target", &LogsSearchArgs::Target, "@args:0"},
      decode::Field{"Query", &LogsSearchArgs::Query},
      decode::Field{"Log", &LogsSearchArgs::Log},
      decode::Field{"Size", &LogsSearchArgs::Size},
      decode::Field{"FromTime", &LogsSearchArgs::FromTime},
      decode::Field{"ToTime", &LogsSearchArgs::ToTime},
      decode::Field{"Duration", &LogsSearchArgs::Duration},
      decode::Field{"Source", &LogsSearchArgs::Source},
      decode::Field{"Tail", &LogsSearchArgs::Tail},
      decode::Field{"PrintTime", &LogsSearchArgs::PrintTime},
      decode::Field{"PrintAll", &LogsSearchArgs::PrintAll},
      decode::Field{"NoSummary", &LogsSearchArgs::NoSummary},
      decode::Field{"With", &LogsSearchArgs::With, "@split:';'"},
  };
};

// One line per hit, in the hits' order: the optional collection time, the
// log text (for "access" the request line) with each backslash, backslash,
// "t" made a tab, and the chosen extra fields in colour on a second line.
// An empty text gives an empty line.
std::vector<std::string> formatLogs(const std::vector<vurnsdk::Hit>& hits,
                                    const LogsSearchArgs& args);
// The tab-separated request line of an access-log hit, "-" for empty texts.
std::string formatAccessLogField(const vurnsdk::Hit& hit);
// Each line and a line break, in reverse with args.Tail (pages then come
// newest first); fails as output::Write does.
Err printLogs(std::ostream& out, const std::vector<std::string>& lines, const LogsSearchArgs& args);

// The time as "2017-03-01 08:30:15.123456+08:00" at its own offset ("Z" for UTC).
std::string FormatCollectTime(const json::Time& t);
// The shortest decimal that reads back as `v`, in exponent form ("2e+06")
// from one million up and below 0.0001.
std::string FormatShortest(double v);

}  // namespace vurn
