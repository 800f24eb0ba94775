// The update hint: after a command, one line on Err when a newer release of
// the track exists.
#pragma once

#include <chrono>

#include "base/error.h"
#include "cli/vurn/env/version.h"
#include "cli/vurn/frame/vurn.h"

namespace vurn {

// The lookup `main` puts into Vurn::latest_version: the newest version of the
// program's track in the index at `index_url` (the program's own version when
// the index lacks the track). It owns what it uses, as an abandoned lookup
// outlives its caller. An empty address fails at once, without a lookup.
LatestVersionLookup MakeReleaseLookup(std::string index_url,
                                      std::shared_ptr<logging::Logger> logger);

// Runs the release lookup on a task of its own and waits at most `limit`:
// its outcome, or "timeout for <limit>" when the limit passes first. A late
// lookup is abandoned; it keeps nothing of the caller's alive.
Result<CliVersion> GetLatestVersionWithTimeout(Vurn& v, std::chrono::milliseconds limit);

// Writes the hint when the lookup finds a newer release within
// `v.hint_limit` (500 ms).
// Never fails; its own failures are a debug entry only.
void recommendUpdate(Vurn& v);

}  // namespace vurn
