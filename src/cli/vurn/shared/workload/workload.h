// The workload text forms and sort orders that several commands share: the
// volume and log-collector texts with their readers and writers, the
// shell-like splitter of command texts, and the row orders of service and
// container listings (both also used by the alert listings). Pure functions,
// safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "vurnsdk/container_records.h"
#include "vurnsdk/stack_records.h"

namespace vurn {

inline constexpr char kDefaultVolumeFsType[] = "ext4";

// "name=..,unitType=..,fsType=..,mountPath=.." in any order, cut at "," and
// then "=" (nothing trimmed; a later key wins). Errors, each a plain error:
// "bad args format: <piece>" for a piece without exactly one "=", "bad
// volume field: <key>" for another key, then, after an empty fsType became
// "ext4", "missing volume field: name" and "missing volume field: mountPath".
Result<vurnsdk::VolumeSpec> volumeStringToSpec(std::string_view text);
// "name=%s,unitType=%s,fsType=%s,mountPath=%s", the values unchanged.
std::string specToVolumeString(const vurnsdk::VolumeSpec& spec);

// "directory=..,patterns=a|b": nothing required; "bad args format: <piece>"
// and "bad logCollector field: <key>" as for volumes.
Result<vurnsdk::LogCollectorSpec> logCollectorStringToSpec(std::string_view text);
// "directory=%s,patterns=%s" with the patterns joined by "|".
std::string specToLogCollectorString(const vurnsdk::LogCollectorSpec& spec);

// Each text of `texts` read in order (absent stays absent); the first that
// does not read gives its reader's error.
Result<std::optional<std::vector<vurnsdk::VolumeSpec>>> volumeStringsToSpecs(
    const std::optional<std::vector<std::string>>& texts);
Result<std::optional<std::vector<vurnsdk::LogCollectorSpec>>> logCollectorStringsToSpecs(
    const std::optional<std::vector<std::string>>& texts);

// Words of `text` as a POSIX shell groups them, with nothing expanded:
// blanks (space, tab, line feed) separate words; single quotes keep every
// character; double quotes keep every character but a backslash before $, `,
// ", \ or a line feed; outside quotes a backslash keeps the next character
// (a backslash-line feed is removed and starts no word). An unclosed quote or a trailing
// backslash fails.
Result<std::vector<std::string>> ShellSplit(std::string_view text);

// The service listing's order: by stack, then by name, byte-wise; for
// std::stable_sort.
bool sortService(const vurnsdk::ServiceInfo& a, const vurnsdk::ServiceInfo& b);

// The container listing's order: by stack, then service (byte-wise), then
// the IP: every address (the strict rule) before every text that is none,
// addresses by their 16-byte forms (IPv4 in its IPv4-mapped form) and then
// by text, the rest by text. A strict weak order; records equal under it keep
// their order under std::stable_sort.
bool sortContainer(const vurnsdk::ContainerInfo& a, const vurnsdk::ContainerInfo& b);

}  // namespace vurn
