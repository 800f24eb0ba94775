// Small values made at start for the commands.
#pragma once

#include <string>

#include "base/error.h"

namespace re2 {
class RE2;
}

namespace vurn {

// "(.+):(.+)": both groups greedy, so a text with several colons splits at
// its last colon. Tells a CONTAINER:path operand from a local path.
const re2::RE2& remotePattern();

// "invalid query format", returned by the log query parser.
extern const NamedErr InvalidQueryFormatErr;

// Removes every "https://", then every "http://", and returns the rest.
// Never fails.
Result<std::string> LookupAppHostName(const std::string& host);

}  // namespace vurn
