/*
 * Builds the lists of flag records that several commands take in common, and joins two such lists
 * into one. A command can use a shared list alone or extend it through Joined.
 */
#include "cli/vurn/shared/flags.h"

namespace vurn {

// In "a, all" one string carries both the short and the long name. The final `true` on v2 is what
// hides that flag.
std::vector<cli::FlagPtr> ContainerListFlags() {
  return {cli::BoolFlag("a, all", "list all containers including those that are not running"),
          cli::StringFlag("s, service", "list containers of this service only"),
          cli::BoolFlag("no-header", "list containers without header"),
          cli::BoolFlag("no-truncate", "not truncate columns when term length is not large enough"),
          cli::BoolFlag("v2", "show only v2 containers", true)};
}

std::vector<cli::FlagPtr> ApAccessFlags() {
  return {
      cli::IntFlag("bw, bandwidth",
                   "Bandwidth upper limit in Mbps, only work for public IP with some unit types"),
      cli::StringFlag("auth, require-auth",
                      "Authorization type of access point, no for delete authorization settings"),
      cli::StringFlag("uid-whitelist", "list of allowed UIDs"),
      cli::StringFlag("uid-blacklist", "list of banned UIDs")};
}

// The defaults are given as text, and "0" stands for a threshold that was not set.
std::vector<cli::FlagPtr> AlertThresholdFlags() {
  return {cli::FloatFlag("cpu", "cpu threshold. Example: --cpu: 0.6", "0"),
          cli::FloatFlag("mem", "mem threshold. Example: --mem: 0.5", "0"),
          cli::FloatFlag("rootfs", "rootfs usage threshold. Example: --rootfs: 0.5", "0"),
          cli::FloatFlag("volume", "volume usage threshold. Example: --volume: 0.5", "0"),
          cli::FloatFlag("netrx", "netrx threshold. Unit: KBps. Example: --netrx: 1000", "0"),
          cli::FloatFlag("nettx", "nettx threshold. Unit: KBps. Example: --nettx: 200", "0")};
}

// Both lists come by value, so a list may be joined to itself: insert never reads from the vector
// it is growing.
std::vector<cli::FlagPtr> Joined(std::vector<cli::FlagPtr> head, std::vector<cli::FlagPtr> tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

}  // namespace vurn
