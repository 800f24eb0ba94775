// Reading a page of the log search straight from its text into the records.
//
// A page holds hundreds of small hits, and each page's request waits on the
// last one's decoding, so the generic reader's tree of values (a node, its
// key and its text per member, all freed again) is the largest cost of the
// paging. This reader fills the hits as it reads. It takes only what answers
// nearly always are (the members' own kinds, null, and texts, integers or
// literals for unknown members, each key once; a text with escapes or
// beyond ASCII is decoded by json::Parse alone); on anything else it hands
// the bytes to json::DecodeInto, so values and error texts stay exactly the
// generic reader's.
#pragma once

#include <istream>
#include <string_view>

#include "base/error.h"
#include "vurnsdk/log_records.h"

namespace vurn::vurnsdk {

// Reads one JSON value from `in` (to the end of its bytes: what follows the
// value is read too and ignored) into `out` as json::DecodeInto(in, out)
// would: null leaves `out` unchanged, a present "data" replaces its hits, a
// wrong kind is the same JsonTypeError naming the member. An exception the
// stream throws ends the reading, and what was read decides, as it would
// for the generic reader. Any thread, on different records.
Err DecodeLogsSearchResult(std::istream& in, LogsSearchResult& out);

namespace detail {
// The direct reading alone, for tests: false (with `out` unchanged) where it
// leaves the text to the generic reader; else `out` as that would fill it.
bool ReadLogsSearchText(std::string_view text, LogsSearchResult& out);
}  // namespace detail

}  // namespace vurn::vurnsdk
