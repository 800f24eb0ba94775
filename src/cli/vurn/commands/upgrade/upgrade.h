// The `upgrade` command's handler and its argument record.
#pragma once

#include <string>
#include <tuple>

#include "base/error.h"
#include "cli/parser/parser.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/frame/vurn.h"

namespace vurn {

struct UpgradeArgs {
  std::string ReleaseTrack;
  std::string TargetVersion;
  bool Keep = false;
  bool ForceUpdate = false;
  static constexpr auto kFields = std::tuple{
      decode::Field{"ReleaseTrack", &UpgradeArgs::ReleaseTrack},
      decode::Field{"TargetVersion", &UpgradeArgs::TargetVersion},
      decode::Field{"Keep", &UpgradeArgs::Keep, "keep"},
      decode::Field{"ForceUpdate", &UpgradeArgs::ForceUpdate, "force"},
  };
};

// Replaces the running executable by the newest release of the track (or the
// chosen version) from the index at v.repo_config_url, over https only. The
// download must declare its length, match it, and be an x86-64 ELF
// executable; it is written beside the executable and renamed over it. A
// backup "<exe>.<YYYY-MM-DD-HHMMSS>" is made first and removed at the end
// unless Keep. On failure the executable is left as it was. Writes
// "<AppName> is up to date.\n" when there is nothing newer (or the track is
// not in the index), else progress pieces and "program <AppName> updated to
// '<version file text>'\n".
Err Upgrade(Vurn& v, cli::Context& ctx, UpgradeArgs args);

}  // namespace vurn
