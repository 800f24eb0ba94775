// Flag sets that several commands share, so that their names, kinds and
// texts cannot drift apart. Each call makes new records.
#pragma once

#include <vector>

#include "cli/parser/parser.h"

namespace vurn {

// `a, all`, `s, service`, `no-header`, `no-truncate` and the hidden `v2`:
// the listing options of `containers` that `ps` has as well.
std::vector<cli::FlagPtr> ContainerListFlags();

// `bw, bandwidth`, `auth, require-auth`, `uid-whitelist`, `uid-blacklist`:
// the access settings that `maps create` and `maps update` both take.
std::vector<cli::FlagPtr> ApAccessFlags();

// The six threshold numbers of a container or service alert rule (cpu, mem,
// rootfs, volume, netrx, nettx), default 0 (no value).
std::vector<cli::FlagPtr> AlertThresholdFlags();

// `head` followed by `tail`.
std::vector<cli::FlagPtr> Joined(std::vector<cli::FlagPtr> head, std::vector<cli::FlagPtr> tail);

}  // namespace vurn
