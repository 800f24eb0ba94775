/*
 * Turns the build's macros into process-wide settings, lets the environment replace the hosts and
 * the debug level, and composes the version text. InitSettings writes the mutable globals in
 * place, so VersionText gives the final name only after it has run.
 */
#include "cli/vurn/env/env.h"

#include <cctype>
#include <cstdlib>

#include "cli/vurn/env/build_info.h"

namespace vurn {

const std::string ReleaseTrack = VURN_RELEASE_TRACK;
const std::string VersionNumber = VURN_VERSION_NUMBER;
const std::string BuildNumber = VURN_BUILD_NUMBER;
const std::string GitCommitHash = VURN_GIT_COMMIT_HASH;
const std::string BuildTime = VURN_BUILD_TIME;
std::string VersionName = VURN_VERSION_NAME;

std::string AccountHost = VURN_ACCOUNT_HOST;
std::string AppHost = VURN_APP_HOST;
std::string IndexHost = VURN_INDEX_HOST;
const std::string VurnRepoConfigUrl = VURN_REPO_CONFIG_URL;
std::string VELKDEBUG;

namespace {

void FromEnv(const char* name, std::string& setting) {
  const char* v = std::getenv(name);
  if (v && *v) setting = v;
}

std::string Upper(std::string s) {
  // std::toupper is undefined for negative values other than EOF, so the cast to unsigned char
  // matters where char is signed.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void InitSettings() {
  FromEnv("VELKAPPHOST", AppHost);
  FromEnv("VELKACCOUNTHOST", AccountHost);
  FromEnv("VELKINDEXHOST", IndexHost);
  FromEnv("VELKDEBUG", VELKDEBUG);
  // A name set by the build is kept. Otherwise the track "development" gives "DEVELOPMENT" alone,
  // while "beta" with number "1.4.0" gives "BETA 1.4.0".
  if (VersionName.empty()) {
    VersionName = ReleaseTrack == "development" ? Upper(ReleaseTrack)
                                                : Upper(ReleaseTrack) + " " + VersionNumber;
  }
}

std::string VersionText() {
  return VersionName + " (Build: " + BuildNumber + ", Commit: " + GitCommitHash +
         ", Build Time: " + BuildTime + ")";
}

}  // namespace vurn
