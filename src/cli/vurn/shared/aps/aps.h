// What the access point commands share: the reference kinds and the lookup
// of a typed reference, the system domain suffix, the AP:PORT argument, the
// backend, proxy and health-check option texts, the confirmation answer and
// the one write of a result.
//
// Pure functions but for the platform and account calls they are given and
// the streams of Vurn; safe from several threads when those are.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/utils/suggestions/suggestions.h"
#include "cli/vurn/frame/app_adaptor.h"
#include "cli/vurn/frame/client_builders.h"
#include "cli/vurn/frame/vurn.h"
#include "cli/vurn/shared/output/output.h"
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

// QueryOf and RunQuery; a failed call is wrapped in LookupFailureText.
Result<vurnsdk::FullApInfo> LookupAp(vurnsdk::VelkClient& client, std::string_view entry,
                                     ApEntryKind kind, std::string_view suffix, DomainTest test);

// The host name of a service's internal access point: "service.stack".
std::string ServiceHost(std::string_view stack, std::string_view service);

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

// Answers to a yes/no question: "Y", "y" or an empty line are yes, "N" or
// "n" no; the end of input before a recognised answer (or a read error) is
// kEndOfInput, which the callers count as no.
enum class Answer { kYes, kNo, kEndOfInput };

// Writes `question` as it is (no newline, nothing formatted), reads one word
// with the process's one reader of standard input, and asks again after any
// other word. A question that cannot be written is WriteOut's error.
Result<Answer> AskYesNo(Vurn& v, std::string_view question);

// "No answer before the end of input; ports not released: " and `left`
// joined by ", ".
Err NoAnswerError(const std::vector<std::string>& left);

// `s` with its ASCII letters in upper case.
std::string UpperAscii(std::string s);

// Writes the prompt, then reads one answer word from the process's one
// reader of standard input; true only when the word is exactly `expected`
// (the end of input and a read error are no match).
bool ConfirmByRetyping(Vurn& v, std::string_view prompt, std::string_view expected);

}  // namespace vurn
