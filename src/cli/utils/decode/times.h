// Durations and points in time as the argument decoder reads them from flags
// (and the log query language reads its time values). Pure functions, safe
// from several threads except that ParseTime reads the local zone (TZ).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vurn::decode {

// A point in time; the unset point is the default-constructed value.
using Time = std::chrono::sys_time<std::chrono::nanoseconds>;
using Duration = std::chrono::nanoseconds;

// A signed duration: numbers with optional fractions, each with a unit ns,
// us (µs, μs), ms, s, m or h, added up ("1h30m", "-1.5h", "300ms"); "0" alone
// is zero. Anything else, and values beyond the 64-bit range of nanoseconds,
// fail with a plain error naming the text.
Result<Duration> ParseDuration(std::string_view text);

// The duration as "1h30m0s", "1.5s", "300ms", "0s" (for log lines).
std::string FormatDuration(Duration d);

// The lenient date and time reader. The first of ten forms that reads the
// whole text wins:
//   YYYY-MM-DDThh:mm:ss[.frac](Z|±hh:mm)  YYYY-MM-DDThh:mm  YYYY-MM-DDThh
//   YYYY-MM-DD  MM-DDThh:mm  MM-DDThh  MM-DD  DDThh  hh:mm  hh
// (hh one or two digits 0-23; a day at most its month's length, a form
// without year counting as a leap year; day 00 is the last day of the month
// before). What the form lacks comes from the current local date (a year 0
// too); seconds, fractions and any zone are dropped; the result is read as
// local time (TZ) and normalised like calendar arithmetic (02-29 in a common
// year is March 1). No form matching fails with ErrBadTimeFormat wrapped as
// "fail to parse time".
Result<Time> ParseTime(std::string_view text);
// The same against a given current point in time (for tests).
Result<Time> ParseTimeAt(std::string_view text, Time now);

}  // namespace vurn::decode
