/*
 * Compares the running version with the newest release and prints one line when it is older. The
 * current version is parsed first, so an unreadable one ends the hint before the lookup starts and
 * costs no waiting.
 */
#include "cli/vurn/update_hint.h"

#include <fmt/format.h>

#include "cli/utils/decode/times.h"
#include "cli/utils/errors/errors.h"
#include "cli/vurn/env/env.h"
#include "context/time_limit.h"

namespace vurn {

Result<CliVersion> GetLatestVersionWithTimeout(Vurn& v, std::chrono::milliseconds limit) {
  if (!v.latest_version) return Fail(MakeError("fail to get latest version"));
  auto outcome = context::RunWithTimeLimit(v.latest_version, limit);
  if (!outcome) return Fail(errors::Newf("timeout for {}", decode::FormatDuration(limit)));
  // Two layers: an empty outcome was the time limit, a filled one holds the lookup's own result,
  // which may still be an error.
  return std::move(*outcome);
}

void recommendUpdate(Vurn& v) {
  auto current = ParseCliVersion(VersionNumber);
  if (!current) {
    v.Logger->Debug("fetch version error", {{"error", ErrText(current.error())}});
    return;
  }
  auto latest = GetLatestVersionWithTimeout(v, std::chrono::milliseconds(500));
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
