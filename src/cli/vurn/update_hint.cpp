#include "cli/vurn/update_hint.h"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "cli/utils/decode/times.h"
#include "cli/utils/errors/errors.h"
#include "cli/vurn/env/env.h"

namespace vurn {

Result<CliVersion> GetLatestVersionWithTimeout(Vurn& v, std::chrono::milliseconds limit) {
  if (!v.latest_version) return Fail(MakeError("fail to get latest version"));
  // One slot, written once by the worker; the worker never waits for us.
  struct Box {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Result<CliVersion>> outcome;
  };
  auto box = std::make_shared<Box>();
  std::thread([box, lookup = v.latest_version] {
    auto got = lookup();
    std::lock_guard<std::mutex> lock(box->mu);
    box->outcome = std::move(got);
    box->cv.notify_one();
  }).detach();
  std::unique_lock<std::mutex> lock(box->mu);
  if (!box->cv.wait_for(lock, limit, [&] { return box->outcome.has_value(); })) {
    return Fail(errors::Newf("timeout for {}", decode::FormatDuration(limit)));
  }
  return std::move(*box->outcome);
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
