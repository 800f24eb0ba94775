/*
 * Turns a typed access point reference into a platform lookup. ParseApEntry picks the kind from
 * the text, QueryOf builds the mode and value for that kind, and RunQuery sends them;
 * LookupFailureText words the failure. Domain references also need the suffix from
 * getSysDomainSuffix, which has to be fetched before QueryOf.
 */
#include "cli/vurn/shared/aps/aps.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/vurn/shared/refs/refs.h"
#include "ctype/number.h"
#include "errors/errors.h"
#include "vurnsdk/account_records.h"

namespace vurn {

namespace {

// Without a dot, find gives npos and the whole entry is kept.
std::string BeforeFirstDot(std::string_view entry) {
  return std::string(entry.substr(0, entry.find('.')));
}

// With the suffix "s.io", "ap.s.io" passes every test, while "ap.s.io.org" passes only kContains.
bool DomainTestHolds(std::string_view entry, std::string_view suffix, DomainTest test) {
  switch (test) {
    case DomainTest::kContains:
      return entry.find(suffix) != std::string_view::npos;
    case DomainTest::kEndsWith:
      return entry.ends_with(suffix);
    case DomainTest::kEndsWithNonEmpty:
      return !suffix.empty() && entry.ends_with(suffix);
  }
  return false;
}

}  // namespace

// The pieces are views into `text`, which must outlive them. "a,,b" cut at "," gives "a", "" and
// "b", and a trailing separator gives a last empty piece.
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

std::optional<int64_t> ParseDecimal(std::string_view text) {
  auto value = ctype::ParseInt64(text, {.plus = true});
  if (!value) return std::nullopt;
  return *value;
}

ApEntryKind ParseApEntry(std::string_view entry) {
  if (ParseDecimal(entry)) return ApEntryKind::kId;
  if (ParseIpLiteral(entry)) return ApEntryKind::kIp;
  if (entry.find('.') != std::string_view::npos) return ApEntryKind::kDomain;
  return ApEntryKind::kService;
}

Result<std::string> getSysDomainSuffix(vurnsdk::RootAppAPI& rootAppClient, AppAPI& appClient) {
  auto app = appClient.GetAppInfo(context::Background());
  if (!app) return Fail(app.error());
  auto region = rootAppClient.GetRegion(context::Background(), app->Region);
  if (!region) return Fail(region.error());
  auto gates = region->Products.find("gates");
  return gates == region->Products.end() ? std::string() : gates->second;
}

std::string ServiceHost(std::string_view stack, std::string_view service) {
  return std::string(service) + "." + std::string(stack);
}

// With the suffix "s.io" and kEndsWith, "ap.s.io" is searched as "ap" but "ap.org" whole. A
// service "web" with an empty stack becomes "web.default".
Result<ApQuery> QueryOf(std::string_view entry, ApEntryKind kind, std::string_view suffix,
                        DomainTest test) {
  switch (kind) {
    case ApEntryKind::kId:
      return ApQuery{kind, "", std::string(entry)};
    case ApEntryKind::kIp:
      return ApQuery{kind, "ip", std::string(entry)};
    case ApEntryKind::kDomain:
      return ApQuery{
          kind, "domain",
          DomainTestHolds(entry, suffix, test) ? BeforeFirstDot(entry) : std::string(entry)};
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
  // QueryOf leaves the mode empty for ids alone.
  if (query.mode.empty()) return client.GetAp(context::Background(), query.value);
  return client.SearchAp(context::Background(), query.mode, query.value);
}

std::string LookupFailureText(ApEntryKind kind, std::string_view entry) {
  // Indexed by the numeric value of ApEntryKind, so the rows must keep the enum's order and a new
  // kind needs its own row.
  static constexpr const char* kHeads[] = {
      "Failed to get info of network access point with ID ",
      "Failed to get info of network access point with IP ",
      "Failed to get info of network access point with domain ",
      "Failed to get info of network access point for service ",
  };
  return kHeads[static_cast<int>(kind)] + std::string(entry);
}

}  // namespace vurn
