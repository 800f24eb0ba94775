// What the job commands share: the time cells of their tables and the row
// orders of job instances and tasks. Pure functions, safe from any thread.
#pragma once

#include <string>

#include "json/time.h"
#include "vurnsdk/job_records.h"

namespace vurn {

// "YYYY-MM-DD hh:mm:ss[.fraction] ±hhmm ZONE" in the value's own offset,
// whatever TZ says: the fraction without trailing zeros (none for whole
// seconds), ZONE "UTC" for a zero offset and otherwise the offset once more
// ("-0300 -0300"). The zero time is "0001-01-01 00:00:00 +0000 UTC".
std::string TimeText(const json::Time& t);

// Newest first: a comes before b when it was created later. For
// std::stable_sort.
bool sortJobInstance(const vurnsdk::JobInstance& a, const vurnsdk::JobInstance& b);

// Earliest start first, but only between two tasks that both have a start
// time: a task that never started is neither before nor after any other.
// That is no strict weak order, so use it with std::stable_sort alone.
bool sortJobTask(const vurnsdk::JobTask& a, const vurnsdk::JobTask& b);

}  // namespace vurn
