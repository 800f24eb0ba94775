/*
 * Turns the text arguments of the maps commands into typed values and resolves access point
 * references to platform records. The parsers are strict about the number of parts a separator
 * yields and report bad text through an error or nullopt. A lookup needs the kind from
 * ParseApEntry first, because the kind selects both the query that QueryOf builds and the failure
 * text. LookupIdOrIp and LookupDomainHolder refuse the other kinds and then go through LookupAp,
 * while FindApPort runs the query steps itself. Only SuffixReader keeps state between calls.
 */
#include "cli/vurn/commands/maps/entries.h"

#include <algorithm>
#include <charconv>

#include "cli/utils/suggestions/sources.h"
#include "cli/vurn/shared/refs/refs.h"
#include "errors/errors.h"

namespace vurn {

namespace {

// Splits "key=value,..." and hands each pair on; a piece that is not
// exactly one pair fails with the shared message.
template <class Fn>
Err ForEachOption(std::string_view text, Fn&& fn) {
  // Neither a key nor a value can contain "," or "=", which is why list values use "|". The first
  // error from `fn` ends the walk with earlier pairs already applied, so both callers discard
  // their result on failure.
  for (std::string_view item : SplitEvery(text, ',')) {
    auto kv = SplitEvery(item, '=');
    if (kv.size() != 2) {
      return errors::New("Bad format of option, should be key=value: " + std::string(item));
    }
    if (Err e = fn(kv[0], kv[1])) return e;
  }
  return nullptr;
}

}  // namespace

Result<vurnsdk::FullApInfo> LookupAp(vurnsdk::VelkClient& client, std::string_view entry,
                                     ApEntryKind kind, std::string_view suffix, DomainTest test) {
  auto query = QueryOf(entry, kind, suffix, test);
  // An entry that yields no query is returned with its own error; only a failed call gets the
  // lookup text.
  if (!query) return Fail(query.error());
  auto found = RunQuery(client, *query);
  if (!found) return Fail(errors::Wrap(found.error(), LookupFailureText(kind, entry)));
  return found;
}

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
      // `name` is a view into `item` or one of its parts, so it must not be kept beyond this pass
      // of the loop.
      name = item;
      weight = 10000;
    } else if (parts.size() == 2) {
      name = parts[0];
      auto w = ParseDecimal(parts[1]);
      if (!w)
        return Fail(errors::New("Bad format of weight specification " + std::string(parts[1])));
      weight = *w;
    }
    auto ref = parseService(name);
    if (!ref) return Fail(ref.error());
    // "db@0" gives {default, db, 0} and "db" gives {default, db, 10000}: a written 0 is kept as a
    // real weight.
    out.push_back({ref->stack.empty() ? "default" : ref->stack, ref->service, weight});
  }
  return out;
}

Result<vurnsdk::ApProxyOpts> parseApProxyOptions(std::string_view text) {
  vurnsdk::ApProxyOpts out;
  Err e = ForEachOption(text, [&](std::string_view key, std::string_view value) -> Err {
    // Parses `digits` but quotes the whole `value` in the error, so a bad "xms" is reported with
    // its unit. `into` is left alone on failure.
    auto number = [&](std::string_view digits, int64_t& into, const std::string& bad) -> Err {
      auto n = ParseDecimal(digits);
      if (!n) return errors::New(bad + std::string(value));
      into = *n;
      return nullptr;
    };
    if (key == "failTimeout") {
      const std::string bad = "Bad format of fail timeout specification ";
      // "ms" must be tested before "s", since "500ms" ends with both; in the other order "500m"
      // would be parsed as the number.
      if (value.ends_with("ms"))
        return number(value.substr(0, value.size() - 2), out.FailTimeoutMS, bad);
      if (value.ends_with("s")) {
        auto n = ParseDecimal(value.substr(0, value.size() - 1));
        // Seconds are stored as milliseconds, so "3s" becomes 3000. The checked multiplication
        // rejects counts that do not fit in 64 bits, from 9223372036854776 seconds up.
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
    // "path" leaves here too, having been stored on the line above; the rest handles okCode alone.
    if (key != "okCode") return nullptr;
    // Starting from 200 keeps that code in the list whatever the user writes: "204|200|204" gives
    // [200, 204].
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

Result<ApPortTarget> FindApPort(vurnsdk::VelkClient& client, vurnsdk::RootAppAPI& rootAppClient,
                                AppAPI& appClient, std::string_view arg) {
  auto entry = ParseApPortEntry(arg);
  if (!entry) return Fail(entry.error());
  // Read for every kind; unreadable, every domain reference is cut.
  const std::string suffix = getSysDomainSuffix(rootAppClient, appClient).value_or("");
  const ApEntryKind kind = ParseApEntry(entry->ap);
  // Port 0 stands for a missing port, so a domain written with ":0" also ends up on 80.
  if (kind == ApEntryKind::kDomain && entry->port == 0) entry->port = 80;
  // The two steps are called directly instead of through LookupAp, because a rejected entry gets
  // its own wrapping here and LookupAp would pass it on bare.
  auto query = QueryOf(entry->ap, kind, suffix, DomainTest::kContains);
  if (!query) return Fail(errors::Wrap(query.error(), "Bad format of AP Entry"));
  auto ap = RunQuery(client, *query);
  if (!ap) return Fail(errors::Wrap(ap.error(), LookupFailureText(kind, entry->ap)));
  // Tested after the lookup, so an entry that has no port and cannot be found reports the lookup
  // failure first.
  if (entry->port == 0) {
    return Fail(errors::New("Port cannot be empty for AP types other than domain"));
  }
  return ApPortTarget{std::move(*entry), std::move(*ap)};
}

Result<vurnsdk::FullApInfo> LookupIdOrIp(vurnsdk::VelkClient& client, std::string_view entry) {
  const ApEntryKind kind = ParseApEntry(entry);
  if (kind != ApEntryKind::kId && kind != ApEntryKind::kIp) {
    return Fail(errors::New("Invalid access point entry format or bad type"));
  }
  // An id or an IP is looked up with an empty suffix, which spares the account call that reads it.
  return LookupAp(client, entry, kind, "", DomainTest::kContains);
}

void AddApSettingSuggestions(SuggestionsMap& m) {
  AddSuggestions(m,
                 std::make_shared<SimpleSuggestions>(
                     std::vector<std::string>{"TRAFFIC", "BW_1M", "BW_5M", "BW_10M", "BW_100M"}),
                 {"--unit-type"});
  AddSuggestions(m, std::make_shared<SimpleSuggestions>(std::vector<std::string>{"zarvo", "no"}),
                 {"--auth"});
}

Result<vurnsdk::FullApInfo> LookupDomainHolder(vurnsdk::VelkClient& client,
                                               vurnsdk::RootAppAPI& rootAppClient,
                                               AppAPI& appClient, std::string_view entry) {
  // Read before the kind is looked at, so a refused kind still reads it.
  const std::string suffix = getSysDomainSuffix(rootAppClient, appClient).value_or("");
  const ApEntryKind kind = ParseApEntry(entry);
  if (kind != ApEntryKind::kId && kind != ApEntryKind::kDomain) {
    return Fail(errors::New("Invalid network access point entry " + std::string(entry)));
  }
  return LookupAp(client, entry, kind, suffix, DomainTest::kContains);
}

// An empty suffix_ doubles as "not read yet". A failed read leaves it empty, so the next call
// tries again. The reader holds only references, so both APIs must outlive it.
Result<std::string> SuffixReader::Get() {
  if (!suffix_.empty()) return suffix_;
  auto s = getSysDomainSuffix(root_, app_);
  if (!s) return Fail(s.error());
  suffix_ = *s;
  return suffix_;
}

std::optional<int64_t> ParseListenPort(std::string_view text) {
  auto n = ParseDecimal(text);
  if (!n || *n < 1 || *n > 65535) return std::nullopt;
  return n;
}

std::optional<PortRange> ParsePortRange(std::string_view text) {
  auto parts = SplitEvery(text, '-');
  if (parts.size() != 2) return std::nullopt;
  auto from = ParseListenPort(parts[0]);
  auto to = ParseListenPort(parts[1]);
  // The two presence tests come first, so neither value is dereferenced when absent. "8000-8010"
  // passes and "80-80" does not.
  if (!from || !to || *from >= *to) return std::nullopt;
  return PortRange{*from, *to};
}

// Walks the text once to check its form, then lets from_chars compute the value. For "-2.5e1" the
// sign is set aside, two mantissa digits and one exponent digit are counted, from_chars yields 25,
// and -25 is returned.
Result<double> ParseRatio(std::string_view text) {
  auto failed = [&](const char* why) {
    return Fail(errors::New("parsing \"" + std::string(text) + "\": " + why));
  };
  // The grammar is checked here: from_chars alone would take "inf", "nan"
  // and a lone leading part of "0x1p3".
  std::string_view rest = text;
  // Drops the leading digits from `rest` and returns how many there were, so 0 tells the caller
  // that a required digit is missing.
  auto digits = [&rest] {
    size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    rest.remove_prefix(n);
    return n;
  };
  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  // The number starts after the sign because from_chars does not accept a leading "+"; a minus is
  // applied again at the end.
  const std::string_view number = rest;
  size_t mantissa = digits();
  if (!rest.empty() && rest[0] == '.') {
    rest.remove_prefix(1);
    mantissa += digits();
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." fails.
  if (mantissa == 0) return failed("invalid syntax");
  if (!rest.empty() && (rest[0] == 'e' || rest[0] == 'E')) {
    rest.remove_prefix(1);
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) rest.remove_prefix(1);
    if (digits() == 0) return failed("invalid syntax");
  }
  if (!rest.empty()) return failed("invalid syntax");
  double value = 0;
  const char* end = number.data() + number.size();
  auto [ptr, ec] = std::from_chars(number.data(), end, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) return failed("value out of range");
  if (ec != std::errc() || ptr != end) return failed("invalid syntax");
  return negative ? -value : value;
}

Err NoAnswerError(const std::vector<std::string>& left) {
  std::string text = "No answer before the end of input; ports not released: ";
  // The separator goes before each name but the first, so "80" and "443" read "80, 443" with
  // nothing trailing.
  for (size_t i = 0; i < left.size(); ++i) text += (i ? ", " : "") + left[i];
  return errors::New(text);
}

std::string UpperAscii(std::string s) {
  for (char& c : s) {
    // Comparing ranges by hand keeps the result independent of the locale and leaves the bytes of
    // non-ASCII characters untouched.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace vurn
