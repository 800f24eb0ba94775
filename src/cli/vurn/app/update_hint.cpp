/*
 * Compares the program's own version with the newest one the lookup finds and prints an upgrade
 * line when it is behind. The lookup is a callable held in Vurn::latest_version and runs under a
 * time limit, so a slow index cannot hold up the command. recommendUpdate sends a failure of
 * either version step to the debug log and returns.
 */
#include "cli/vurn/app/update_hint.h"

#include <fmt/core.h>

#include "cli/utils/decode/times.h"
#include "cli/utils/release/release.h"
#include "cli/vurn/env/env.h"
#include "context/time_limit.h"
#include "errors/errors.h"

namespace vurn {
namespace {

// A named type, so the hint can tell a lookup that fails at once (no release
// index) and spare the start of a thread (and its malloc arena) for it.
struct ReleaseLookup {
  std::string index_url;
  std::shared_ptr<logging::Logger> logger;

  Result<CliVersion> operator()() const {
    if (index_url.empty()) {
      return Fail(errors::Wrap(release::ErrNoReleaseIndex, "fail to get latest version"));
    }
    auto text = release::LatestVersionText({index_url, ReleaseTrack, logger});
    if (!text) return Fail(text.error());
    // With no text for the track the program's own version stands in; it is not less than itself,
    // so no hint follows.
    return ParseCliVersion(text->has_value() ? **text : VersionNumber);
  }
};

}  // namespace

LatestVersionLookup MakeReleaseLookup(std::string index_url,
                                      std::shared_ptr<logging::Logger> logger) {
  return ReleaseLookup{std::move(index_url), std::move(logger)};
}

Result<CliVersion> GetLatestVersionWithTimeout(Vurn& v, std::chrono::milliseconds limit) {
  if (!v.latest_version) return Fail(MakeError("fail to get latest version"));
  // target gives null when the callable is of another type; such a lookup takes the timed path
  // below.
  if (const auto* r = v.latest_version.target<ReleaseLookup>(); r && r->index_url.empty()) {
    return (*r)();
  }
  auto outcome = context::RunWithTimeLimit(v.latest_version, limit);
  // An empty outcome means the limit passed; a lookup that failed in time arrives as an outcome
  // holding its error.
  if (!outcome) return Fail(errors::Newf("timeout for {}", decode::FormatDuration(limit)));
  return std::move(*outcome);
}

void recommendUpdate(Vurn& v) {
  auto current = ParseCliVersion(VersionNumber);
  if (!current) {
    v.Logger->Debug("fetch version error", {{"error", ErrText(current.error())}});
    return;
  }
  auto latest = GetLatestVersionWithTimeout(v, v.hint_limit);
  if (!latest) {
    v.Logger->Debug("fetch version error", {{"error", ErrText(latest.error())}});
    return;
  }
  if (current->LessThan(*latest)) {
    *v.Err << fmt::format(
        "vurn {} is now available (current: {}). Use '{} upgrade' to upgrade to latest "
        "version.\n",
        latest->String(), VersionNumber, v.AppName);
  }
}

}  // namespace vurn
