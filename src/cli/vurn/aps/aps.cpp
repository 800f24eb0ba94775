/*
 * Turns the text a user types for an access point, a backend or an option list into typed values,
 * and looks access points up. An entry is first classed by ParseApEntry, then QueryOf makes a mode
 * and value of it, and RunQuery picks the client call from the mode; LookupAp chains the last two
 * and words the failure. The option and backend parsers share SplitEvery and ParseDecimal, so they
 * agree on empty pieces and on what counts as a number.
 */
#include "cli/vurn/aps/aps.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "cli/utils/errors/errors.h"
#include "cli/vurn/refs/refs.h"
#include "vurnsdk/account_records.h"

namespace vurn {

namespace {

// Without a dot, find gives npos and the whole entry comes back.
std::string BeforeFirstDot(std::string_view entry) {
  return std::string(entry.substr(0, entry.find('.')));
}

// An empty suffix passes kContains and kEndsWith for every entry, so a domain is then cut at its
// first dot; kEndsWithNonEmpty keeps the entry whole in that case.
bool DomainTestHolds(std::string_view entry, std::string_view suffix, DomainTest test) {
  switch (test) {
    case DomainTest::kContains: return entry.find(suffix) != std::string_view::npos;
    case DomainTest::kEndsWith: return entry.ends_with(suffix);
    case DomainTest::kEndsWithNonEmpty: return !suffix.empty() && entry.ends_with(suffix);
  }
  return false;
}

// Splits "key=value,..." and hands each pair on; a piece that is not
// exactly one pair fails with the shared message.
template <class Fn>
Err ForEachOption(std::string_view text, Fn&& fn) {
  // An empty text still gives one empty item, which is not a pair, so it fails too.
  for (std::string_view item : SplitEvery(text, ',')) {
    auto kv = SplitEvery(item, '=');
    if (kv.size() != 2) {
      return errors::New("Bad format of option, should be key=value: " + std::string(item));
    }
    // The first error stops the walk with earlier pairs already applied; callers drop their
    // half-filled result.
    if (Err e = fn(kv[0], kv[1])) return e;
  }
  return nullptr;
}

}  // namespace

// Keeps empty pieces, so n separators give n + 1 pieces: "a,,b" gives "a", "", "b", and an empty
// text gives one empty piece. The pieces point into `text`, which must outlive them.
std::vector<std::string_view> SplitEvery(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t from = 0;
  while (true) {
    size_t at = text.find(sep, from);
    out.push_back(text.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) return out;
    from = at + 1;
  }
}

// Takes one optional sign and then digits up to the end; "12x", "+-5" and values beyond int64 give
// nullopt. The plus is dropped because from_chars does not accept it.
std::optional<int64_t> ParseDecimal(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits[0] < '0' || digits[0] > '9') return std::nullopt;
  // from_chars takes the minus itself, so the limits of int64 hold exactly.
  std::string signed_text = (negative ? "-" : "") + std::string(digits);
  int64_t value = 0;
  const char* end = signed_text.data() + signed_text.size();
  auto [ptr, ec] = std::from_chars(signed_text.data(), end, value, 10);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

ApEntryKind ParseApEntry(std::string_view entry) {
  if (ParseDecimal(entry)) return ApEntryKind::kId;
  if (ParseIpLiteral(entry)) return ApEntryKind::kIp;
  if (entry.find('.') != std::string_view::npos) return ApEntryKind::kDomain;
  return ApEntryKind::kService;
}

// Goes from the current app to its region and reads the "gates" product there. A region without
// that product gives an empty suffix, not an error.
Result<std::string> getSysDomainSuffix(vurnsdk::RootAppAPI& rootAppClient, AppAPI& appClient) {
  auto app = appClient.GetAppInfo(context::Background());
  if (!app) return Fail(app.error());
  auto region = rootAppClient.GetRegion(context::Background(), app->Region);
  if (!region) return Fail(region.error());
  auto gates = region->Products.find("gates");
  return gates == region->Products.end() ? std::string() : gates->second;
}

// The service comes first in the host although it is the second argument: ("default", "web") gives
// "web.default".
std::string ServiceHost(std::string_view stack, std::string_view service) {
  return std::string(service) + "." + std::string(stack);
}

// An empty mode marks a lookup by ID, which RunQuery relies on. With the suffix "example.com", the
// domain "web.example.com" is searched as "web", while a domain that fails the test is searched in
// full.
Result<ApQuery> QueryOf(std::string_view entry, ApEntryKind kind, std::string_view suffix,
                        DomainTest test) {
  switch (kind) {
    case ApEntryKind::kId: return ApQuery{kind, "", std::string(entry)};
    case ApEntryKind::kIp: return ApQuery{kind, "ip", std::string(entry)};
    case ApEntryKind::kDomain:
      return ApQuery{kind, "domain",
                     DomainTestHolds(entry, suffix, test) ? BeforeFirstDot(entry)
                                                          : std::string(entry)};
    case ApEntryKind::kService: {
      auto ref = parseService(entry);
      if (!ref) return Fail(ref.error());
      return ApQuery{kind, "host",
                     ServiceHost(ref->stack.empty() ? "default" : ref->stack, ref->service)};
    }
  }
  return Fail(errors::ErrBadArgs);
}

Result<vurnsdk::FullApInfo> RunQuery(vurnsdk::VelkClient& client, const ApQuery& query) {
  if (query.mode.empty()) return client.GetAp(context::Background(), query.value);
  return client.SearchAp(context::Background(), query.mode, query.value);
}

std::string LookupFailureText(ApEntryKind kind, std::string_view entry) {
  // Indexed by the value of ApEntryKind, so the texts must stay in the order of that enum.
  static constexpr const char* kHeads[] = {
      "Failed to get info of network access point with ID ",
      "Failed to get info of network access point with IP ",
      "Failed to get info of network access point with domain ",
      "Failed to get info of network access point for service ",
  };
  return kHeads[static_cast<int>(kind)] + std::string(entry);
}

Result<vurnsdk::FullApInfo> LookupAp(vurnsdk::VelkClient& client, std::string_view entry,
                                     ApEntryKind kind, std::string_view suffix, DomainTest test) {
  auto query = QueryOf(entry, kind, suffix, test);
  // A bad service reference returns its parse error as it is; only a failed client call gets the
  // lookup text around it.
  if (!query) return Fail(query.error());
  auto found = RunQuery(client, *query);
  if (!found) return Fail(errors::Wrap(found.error(), LookupFailureText(kind, entry)));
  return found;
}

// "web:80" gives the name "web" and port 80; without a colon the port is 0.
Result<ApPortEntry> ParseApPortEntry(std::string_view arg) {
  auto parts = SplitEvery(arg, ':');
  if (parts.size() == 1) return ApPortEntry{std::string(arg), 0};
  if (parts.size() > 2) return ApPortEntry{};
  auto port = ParseDecimal(parts[1]);
  if (!port) return Fail(errors::New("Bad port number specification - " + std::string(parts[1])));
  return ApPortEntry{std::string(parts[0]), *port};
}

Result<std::vector<vurnsdk::ApBackendArgs>> ParseBackendItems(
    const std::vector<std::string>& items) {
  std::vector<vurnsdk::ApBackendArgs> out;
  for (const std::string& item : items) {
    auto parts = SplitEvery(item, '@');
    std::string_view name;
    int64_t weight = 0;
    if (parts.size() == 1) {
      name = item;
      // An item without "@" gets the weight 10000; "web@50" gets 50.
      weight = 10000;
    } else if (parts.size() == 2) {
      name = parts[0];
      auto w = ParseDecimal(parts[1]);
      if (!w) return Fail(errors::New("Bad format of weight specification " + std::string(parts[1])));
      weight = *w;
    }
    auto ref = parseService(name);
    if (!ref) return Fail(ref.error());
    out.push_back({ref->stack.empty() ? "default" : ref->stack, ref->service, weight});
  }
  return out;
}

Result<vurnsdk::ApProxyOpts> parseApProxyOptions(std::string_view text) {
  vurnsdk::ApProxyOpts out;
  Err e = ForEachOption(text, [&](std::string_view key, std::string_view value) -> Err {
    // Strips nothing itself: `digits` may lack the unit, but the error quotes the whole `value` as
    // typed. `into` changes only on success.
    auto number = [&](std::string_view digits, int64_t& into, const std::string& bad) -> Err {
      auto n = ParseDecimal(digits);
      if (!n) return errors::New(bad + std::string(value));
      into = *n;
      return nullptr;
    };
    if (key == "failTimeout") {
      const std::string bad = "Bad format of fail timeout specification ";
      // "ms" must be tested before "s", since "5ms" ends with both.
      if (value.ends_with("ms")) return number(value.substr(0, value.size() - 2), out.FailTimeoutMS, bad);
      if (value.ends_with("s")) {
        auto n = ParseDecimal(value.substr(0, value.size() - 1));
        // Seconds are stored as milliseconds, "3s" as 3000; a product beyond int64 is reported as
        // a bad format.
        if (!n || __builtin_mul_overflow(*n, int64_t{1000}, &out.FailTimeoutMS)) {
          return errors::New(bad + std::string(value));
        }
      }
      return nullptr;
    }
    if (key == "maxFails") return number(value, out.MaxFails, "Bad format of max fails: ");
    if (key == "maxRetries") {
      return number(value, out.NextUpstreamTries, "Bad format of max retries: ");
    }
    if (key == "retryCondition") {
      std::vector<std::string> conds;
      // Conditions are separated by '|' because ',' and '=' already divide the options.
      for (std::string_view c : SplitEvery(value, '|')) conds.emplace_back(c);
      out.NextUpstreamCond = std::move(conds);
    }
    return nullptr;
  });
  if (e) return Fail(std::move(e));
  return out;
}

Result<vurnsdk::ApHealthCheckOpts> parseHCOpts(std::string_view text) {
  vurnsdk::ApHealthCheckOpts out;
  Err e = ForEachOption(text, [&](std::string_view key, std::string_view value) -> Err {
    if (key == "path") out.Path = std::string(value);
    if (key != "okCode") return nullptr;
    // 200 is in the list from the start and duplicates are dropped, so "301|200|301" gives 200,
    // 301. A second okCode option replaces the list of the first.
    std::vector<int64_t> codes{200};
    for (std::string_view part : SplitEvery(value, '|')) {
      auto code = ParseDecimal(part);
      if (!code) return errors::New("Bad format of OK code, should be integer");
      if (std::find(codes.begin(), codes.end(), *code) == codes.end()) codes.push_back(*code);
    }
    out.HttpOkCodes = std::move(codes);
    return nullptr;
  });
  if (e) return Fail(std::move(e));
  return out;
}

// Fails closed: a failed write, a failed read or a word that differs in any character counts as
// no.
bool ConfirmByRetyping(Vurn& v, std::string_view prompt, std::string_view expected) {
  if (WriteOut(v, prompt)) return false;
  auto word = v.Term->ReadWord();
  return word && *word == expected;
}

}  // namespace vurn
