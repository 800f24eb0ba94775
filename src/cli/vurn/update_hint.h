// The update hint: after a command, one line on Err when a newer release of
// the track exists.
#pragma once

#include <chrono>

#include "base/error.h"
#include "cli/vurn/env/version.h"
#include "cli/vurn/vurn.h"

namespace vurn {

// Runs the release lookup on a task of its own and waits at most `limit`:
// its outcome, or "timeout for <limit>" when the limit passes first. A late
// lookup is abandoned; it keeps nothing of the caller's alive.
Result<CliVersion> GetLatestVersionWithTimeout(Vurn& v, std::chrono::milliseconds limit);

// Writes the hint when the lookup finds a newer release within 500 ms.
// Never fails; its own failures are a debug entry only.
void recommendUpdate(Vurn& v);

}  // namespace vurn
