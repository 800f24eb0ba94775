// What the access point commands of several nouns share (maps, services,
// alerts): the reference kinds and the lookup of a typed reference, and the
// system domain suffix.
//
// Pure functions but for the platform and account calls they are given;
// safe from several threads when those are.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/vurn/frame/app_adaptor.h"
#include "cli/vurn/frame/client_builders.h"
#include "cli/vurn/frame/vurn.h"
#include "vurnsdk/account_api.h"
#include "vurnsdk/ap_records.h"
#include "vurnsdk/velk_client.h"

namespace vurn {

// The clients the access point commands take.
using VelkClientRef = std::shared_ptr<vurnsdk::VelkClient>;
using RootAppRef = std::shared_ptr<RootAppAPI>;
using AppRef = std::shared_ptr<AppAPI>;

// `text` cut at every `sep`, empty pieces kept (so never an empty list).
std::vector<std::string_view> SplitEvery(std::string_view text, char sep);

// A decimal integer over the whole text: an optional "+" or "-", then one or
// more digits; nullopt for anything else, a 64-bit overflow included.
std::optional<int64_t> ParseDecimal(std::string_view text);

// The kinds of access point reference, by the text alone.
enum class ApEntryKind : int { kId = 0, kIp = 1, kDomain = 2, kService = 3 };

// The first that holds: a decimal integer that fits 64 bits; an IPv4 or
// IPv6 address; a text holding "."; anything else (the empty text included)
// is a service. Never fails.
ApEntryKind ParseApEntry(std::string_view entry);

// The system domain suffix of the current app's region: GetAppInfo, then
// GetRegion of its region, then the region's "gates" product (empty when the
// region has none). Either call's error is returned unchanged.
Result<std::string> getSysDomainSuffix(vurnsdk::RootAppAPI& rootAppClient, AppAPI& appClient);

// How a domain reference is tested against the suffix S: when the test
// holds the reference is cut at its first "." (the access point's own name),
// otherwise it is searched whole (a custom domain). An empty S passes
// kContains and kEndsWith; kEndsWithNonEmpty never holds for an empty S.
enum class DomainTest { kContains, kEndsWith, kEndsWithNonEmpty };

// One platform lookup: GetAp with `value` when `mode` is empty, else
// SearchAp with `mode` ("ip", "domain", "host") and `value`.
struct ApQuery {
  ApEntryKind kind = ApEntryKind::kId;
  std::string mode;
  std::string value;
};

// The lookup of `entry` of `kind`. A service is read with parseService
// (its error returned unchanged) and searched as "SERVICE.STACK", an empty
// stack as "default"; an id is sent as typed ("007").
Result<ApQuery> QueryOf(std::string_view entry, ApEntryKind kind, std::string_view suffix,
                        DomainTest test);

// Runs the query with no deadline; the platform's error unchanged.
Result<vurnsdk::FullApInfo> RunQuery(vurnsdk::VelkClient& client, const ApQuery& query);

// "Failed to get info of network access point with ID <entry>" (with IP,
// with domain, for service), the message a failed lookup is wrapped in.
std::string LookupFailureText(ApEntryKind kind, std::string_view entry);

// The host name of a service's internal access point: "service.stack".
std::string ServiceHost(std::string_view stack, std::string_view service);

}  // namespace vurn
