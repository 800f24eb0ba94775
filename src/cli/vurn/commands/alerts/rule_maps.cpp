// The access point rule commands' prologue and write.
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/shared/aps/aps.h"
#include "context/context.h"

namespace vurn::alerts {

// Turns the user's access point reference into the key the alert calls take. The kind of reference
// picks the query, and the kind also picks the text for a failed lookup.
Result<std::string> MapsPrologue(vurnsdk::VelkClient& client, vurnsdk::RootAppAPI& rootAppClient,
                                 AppAPI& appClient, const RuleTexts& t, const std::string& entry,
                                 const std::string& level) {
  const ApEntryKind kind = ParseApEntry(entry);
  // Read for every kind; without it every domain reference is cut at its dot.
  auto suffix = getSysDomainSuffix(rootAppClient, appClient);
  auto query = QueryOf(entry, kind, suffix ? *suffix : "", DomainTest::kContains);
  if (!query) return Fail(errors::Wrap(query.error(), "Bad format of AP Entry"));
  auto ap = RunQuery(client, *query);
  if (!ap) return Fail(errors::Wrap(ap.error(), LookupFailureText(kind, entry)));
  // The level is checked last, so when both arguments are wrong the user sees the access point's
  // error.
  if (Err e = CheckLevel(t, level)) return Fail(std::move(e));
  return std::to_string(ap->ApID);
}

Result<vurnsdk::ApAlertInfo> ReadApRule(vurnsdk::VelkClient& client, const RuleTexts& t,
                                        const std::string& key, const std::string& level) {
  // The lambda defers the API call to ReadOne, which the container and service rules share and
  // which takes its error texts from t.
  return ReadOne<vurnsdk::ApAlertInfo>(
      [&] { return client.GetApAlert(context::Background(), key, level); }, t, key, level);
}

// Sends the rule under the resolved key, but confirms with the reference the user typed.
Err WriteApRule(Vurn& v, vurnsdk::VelkClient& client, const RuleTexts& t, const std::string& key,
                const std::string& entry, const vurnsdk::UpdateApAlertArgs& rule) {
  if (Err e = client.UpdateApAlert(context::Background(), key, rule)) {
    return errors::Wrap(e, t.write);
  }
  return WriteLine(v, t.success + entry + " successfully\n", t.write);
}

}  // namespace vurn::alerts
