// Process-wide settings: the build texts, fixed when the executable is built,
// and the service settings, which the environment may replace at start.
#pragma once

#include <string>

namespace vurn {

extern const std::string ReleaseTrack;
extern const std::string VersionNumber;
extern const std::string BuildNumber;
extern const std::string GitCommitHash;
extern const std::string BuildTime;  // single quotes included
extern std::string VersionName;      // filled at start when the build left it empty

extern std::string AccountHost;  // VELKACCOUNTHOST
extern std::string AppHost;      // VELKAPPHOST
extern std::string IndexHost;    // VELKINDEXHOST
extern std::string VELKDEBUG;    // VELKDEBUG
// The release index; empty in a build without one. No variable replaces it.
extern const std::string VurnRepoConfigUrl;

// Reads VELKAPPHOST, VELKACCOUNTHOST, VELKINDEXHOST and VELKDEBUG, in this
// order (an empty variable counts as unset), and fills VersionName. Called
// once at start, before any command is built; not thread-safe.
void InitSettings();

// "%s (Build: %s, Commit: %s, Build Time: %s)".
std::string VersionText();

// The debug level is on when VELKDEBUG is not empty; "verbose" adds dumps.
inline bool DebugOn() { return !VELKDEBUG.empty(); }

}  // namespace vurn
