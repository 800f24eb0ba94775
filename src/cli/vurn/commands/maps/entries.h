// What only the `maps` commands read from their arguments and look up: the
// AP:PORT argument, the backend, proxy and health-check option texts, the
// listening ports and ratios, and the lookups of the references they take.
//
// Pure functions but for the platform and account calls they are given;
// safe from several threads when those are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/utils/suggestions/suggestions.h"
#include "cli/vurn/frame/app_adaptor.h"
#include "cli/vurn/frame/vurn.h"
#include "cli/vurn/shared/aps/aps.h"
#include "vurnsdk/account_api.h"
#include "vurnsdk/ap_records.h"
#include "vurnsdk/velk_client.h"

namespace vurn {

// QueryOf and RunQuery; a failed call is wrapped in LookupFailureText.
Result<vurnsdk::FullApInfo> LookupAp(vurnsdk::VelkClient& client, std::string_view entry,
                                     ApEntryKind kind, std::string_view suffix, DomainTest test);

// AP:PORT split at every ":": one part is AP without a port (0); two are AP
// and PORT, which must be a decimal integer ("Bad port number specification
// - PORT"), unchecked in range; three or more give an empty AP and no port.
struct ApPortEntry {
  std::string ap;
  int64_t port = 0;
};
Result<ApPortEntry> ParseApPortEntry(std::string_view arg);

// Backend items "[STACK/]SERVICE[@WEIGHT]": weight 10000 when missing, as
// written otherwise (0 and negative included; "Bad format of weight
// specification W" when not an integer); three or more "@" parts give an
// empty name and weight 0. The name goes through parseService (its error
// unchanged); an empty stack is "default".
Result<std::vector<vurnsdk::ApBackendArgs>> ParseBackendItems(
    const std::vector<std::string>& items);

// "key=value,..." of the proxy options: failTimeout (500ms, 3s; another
// ending sets nothing), maxFails, maxRetries, retryCondition (a|b). Unset
// numbers are 0, an unset list absent; other keys are ignored.
Result<vurnsdk::ApProxyOpts> parseApProxyOptions(std::string_view text);

// "key=value,..." of the health check: path, okCode (a|b: a list from
// [200], each code once; a later okCode item starts again). Other keys are
// ignored; `enabled` stays false.
Result<vurnsdk::ApHealthCheckOpts> parseHCOpts(std::string_view text);

// The steps set-port and set-weight-ratio share: AP:PORT read
// (ParseApPortEntry's error), the suffix read whatever the kind (a failure
// leaves it empty), the lookup under the contains test (a rejected service
// wrapped in "Bad format of AP Entry", a failed call in LookupFailureText),
// a domain without a port on 80, then a port required ("Port cannot be
// empty for AP types other than domain").
struct ApPortTarget {
  ApPortEntry entry;  // AP as written and the port settled
  vurnsdk::FullApInfo ap;
};
Result<ApPortTarget> FindApPort(vurnsdk::VelkClient& client, vurnsdk::RootAppAPI& rootAppClient,
                                AppAPI& appClient, std::string_view arg);

// The access point of `entry` for the commands that take an id or an IP
// only: anything else is "Invalid access point entry format or bad type",
// with no call; a failed call is wrapped in LookupFailureText.
Result<vurnsdk::FullApInfo> LookupIdOrIp(vurnsdk::VelkClient& client, std::string_view entry);

// The completion values of the settings that `maps create` and `maps
// update` share: the unit types after "--unit-type", the authorization
// types after "--auth" (the long names get none).
void AddApSettingSuggestions(SuggestionsMap& m);

// The access point a custom domain is bound to or removed from: the suffix
// read whatever the kind (a failure leaves it empty), then an id or a
// domain (contains test) looked up, a failed call wrapped in
// LookupFailureText; an IP or a service is "Invalid network access point
// entry <entry>", with no lookup.
Result<vurnsdk::FullApInfo> LookupDomainHolder(vurnsdk::VelkClient& client,
                                               vurnsdk::RootAppAPI& rootAppClient,
                                               AppAPI& appClient, std::string_view entry);

// The suffix as the commands that take several references read it: at the
// first Get, kept once it is not empty, read again while it is empty.
// getSysDomainSuffix's error is returned unchanged. One thread at a time.
class SuffixReader {
 public:
  SuffixReader(vurnsdk::RootAppAPI& rootAppClient, AppAPI& appClient)
      : root_(rootAppClient), app_(appClient) {}
  Result<std::string> Get();

 private:
  vurnsdk::RootAppAPI& root_;
  AppAPI& app_;
  std::string suffix_;
};

// A listening port: a decimal integer from 1 to 65535, else nullopt.
std::optional<int64_t> ParseListenPort(std::string_view text);

// "FROM-TO": exactly two listening ports with FROM < TO, else nullopt (a
// single port, FROM = TO, a third part).
struct PortRange {
  int64_t from = 0;
  int64_t to = 0;
};
std::optional<PortRange> ParsePortRange(std::string_view text);

// A ratio in decimal notation: an optional sign, digits with an optional
// fraction, an optional exponent. Anything else ("inf", "nan", hexadecimal,
// trailing characters) fails with `parsing "<text>": invalid syntax`; a
// value beyond a double's range (either way) with `parsing "<text>": value
// out of range`.
Result<double> ParseRatio(std::string_view text);

// "No answer before the end of input; ports not released: " and `left`
// joined by ", ".
Err NoAnswerError(const std::vector<std::string>& left);

// `s` with its ASCII letters in upper case.
std::string UpperAscii(std::string s);

}  // namespace vurn
