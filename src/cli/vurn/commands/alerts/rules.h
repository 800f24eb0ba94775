// What the alert commands share: the table of texts that drives the fifteen
// rule commands (set-alert, del-alert, append-method, subtract-method and
// update-threshold of containers, services and maps), the level test, the
// contact-method id and entry, the rule read that needs exactly one rule,
// the completion of levels and via values, and the cells of the listings.
//
// Pure functions but for the calls they are given; safe from several
// threads when those are.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/parser/parser.h"
#include "cli/vurn/frame/app_adaptor.h"
#include "cli/vurn/frame/vurn.h"
#include "errors/errors.h"
#include "vurnsdk/account_api.h"
#include "vurnsdk/account_records.h"
#include "vurnsdk/alert_records.h"
#include "vurnsdk/velk_client.h"

namespace vurn::alerts {

// The levels, in the order the listings ask for them.
inline constexpr const char* kLevels[] = {"red", "yellow"};

// Exactly "red" or "yellow", byte for byte.
bool IsLevel(std::string_view level);

enum class Subject { kContainers, kServices, kMaps };
enum class Op { kSetAlert, kDelAlert, kAppendMethod, kSubtractMethod, kUpdateThreshold };

// The messages of one rule command. Each case is plain (its text alone) or
// wrapping (its text, ": " and the wrapped error); `+` below is where the
// command puts the value named.
struct RuleTexts {
  const char* target;       // wrapping, services only: parseService's failure
  const char* bad_level;    // plain: + " " + level (maps: the prologue's prefix)
  const char* read;         // wrapping: + " " + target key + " " + level
  const char* internal;     // plain: a read that gave other than one rule
  const char* fetch;        // wrapping: + id, the contact method's read
  const char* wrong_id;     // wrapping: + id, the parse
  const char* bad_via;      // plain
  const char* not_existed;  // plain: + id
  const char* write;        // wrapping: the write or the delete
  const char* success;      // + target as typed + " successfully\n"
};
const RuleTexts& TextsOf(Subject subject, Op op);

// The method id as an unsigned decimal over the whole text (no sign, no
// blanks, no other base): `parsing "<text>": invalid syntax`, or
// `...: value out of range` beyond 64 bits.
Result<uint64_t> ParseMethodId(std::string_view text);

// The contact entry of `id`: via "" copies the e-mail address and the
// mobile number, "email" and "mobile" one of them; nullopt for any other
// via ("EMAIL" included).
std::optional<vurnsdk::AlertMethod> EntryVia(uint64_t id, const vurnsdk::AlertMethodInfo& method,
                                             std::string_view via);

// The new entry of set-alert and append-method: the contact method read
// with the id as typed, then the id parsed, then via; failures as `t`
// says (fetch, wrong_id + id; bad_via).
Result<vurnsdk::AlertMethod> NewEntry(AppAPI& app, const RuleTexts& t, const std::string& methodId,
                                      std::string_view via);

// The one rule that `read` gives for the level; its error wrapped in
// t.read + " " + key + " " + level, any other count than one t.internal.
template <class Info>
Result<Info> ReadOne(const std::function<Result<std::vector<Info>>()>& read, const RuleTexts& t,
                     std::string_view key, std::string_view level) {
  auto rules = read();
  if (!rules) {
    return Fail(errors::Wrap(
        rules.error(), std::string(t.read) + " " + std::string(key) + " " + std::string(level)));
  }
  if (rules->size() != 1) return Fail(errors::New(t.internal));
  return std::move(rules->front());
}

// The entries without every one of `id`; nullopt when none had it. An
// absent list counts as empty.
std::optional<std::vector<vurnsdk::AlertMethod>> WithoutId(const vurnsdk::AlertMethods& methods,
                                                           uint64_t id);

// The six threshold flags; a value counts only when it is not 0.
struct ContainerValues {
  double Cpu = 0, Mem = 0, Rootfs = 0, Volume = 0, Netrx = 0, Nettx = 0;
};
// `base` with each given value set in it.
vurnsdk::AlertContainerThreshold Overlay(vurnsdk::AlertContainerThreshold base,
                                         const ContainerValues& given);

// The three flags of the access point thresholds; a value counts when not
// empty.
vurnsdk::AlertApThreshold Overlay(vurnsdk::AlertApThreshold base,
                                  const vurnsdk::AlertApThreshold& given);

// The target of a container or service rule command: its text in the
// messages and its three platform calls.
struct RuleTarget {
  std::string text;  // the IP, or the service name without its stack
  std::function<Result<std::vector<vurnsdk::ContainerAlertInfo>>(const std::string& level)> read;
  std::function<Err(const vurnsdk::UpdateContainerAlertArgs& rule)> write;
  std::function<Err(const std::string& level)> del;
};
RuleTarget ContainerTarget(std::shared_ptr<vurnsdk::VelkClient> client, const std::string& ip);
// An empty stack goes to the platform empty.
RuleTarget ServiceTarget(std::shared_ptr<vurnsdk::VelkClient> client, const std::string& stack,
                         const std::string& service);

// The prologue of the container and service commands, before any call:
// for services parseService first (its failure wrapped in t.target), then
// the level (plain t.bad_level + " " + level).
Err CheckLevel(const RuleTexts& t, const std::string& level);
Result<RuleTarget> ServicePrologue(std::shared_ptr<vurnsdk::VelkClient> client, const RuleTexts& t,
                                   const std::string& service, const std::string& level);

// The prologue of the access point commands: the reference resolved (every
// kind, the "contains" test against the suffix, whose failure counts as an
// empty suffix; a refused service reference wrapped in "Bad format of AP
// Entry", a failed lookup in the standard text), then the level. Gives the
// rule's key, the decimal apid.
Result<std::string> MapsPrologue(vurnsdk::VelkClient& client, vurnsdk::RootAppAPI& rootAppClient,
                                 AppAPI& appClient, const RuleTexts& t, const std::string& entry,
                                 const std::string& level);
// GetApAlert of the key and level as ReadOne reads it.
Result<vurnsdk::ApAlertInfo> ReadApRule(vurnsdk::VelkClient& client, const RuleTexts& t,
                                        const std::string& key, const std::string& level);
// UpdateApAlert (failure wrapped in t.write), then t.success + entry + "
// successfully\n".
Err WriteApRule(Vurn& v, vurnsdk::VelkClient& client, const RuleTexts& t, const std::string& key,
                const std::string& entry, const vurnsdk::UpdateApAlertArgs& rule);

// The five operations after the prologue (the level already tested); each
// writes t.success + target.text + " successfully\n" when it succeeds.
Err SetRule(Vurn& v, const RuleTexts& t, const RuleTarget& target, AppAPI& app,
            const std::string& level, const std::string& methodId, const std::string& via,
            const ContainerValues& given);
Err DelRule(Vurn& v, const RuleTexts& t, const RuleTarget& target, const std::string& level);
Err AppendRuleMethod(Vurn& v, const RuleTexts& t, const RuleTarget& target, AppAPI& app,
                     const std::string& level, const std::string& methodId, const std::string& via);
Err SubtractRuleMethod(Vurn& v, const RuleTexts& t, const RuleTarget& target,
                       const std::string& level, const std::string& methodId);
Err UpdateRuleThreshold(Vurn& v, const RuleTexts& t, const RuleTarget& target,
                        const std::string& level, const ContainerValues& given, bool totally);

// The contact-method table "ID TITLE EMAIL MOBILE", one row per method in
// order, rendered with only `noHeader` set; "" for no methods.
Result<std::string> MethodTable(Vurn& v, const std::vector<vurnsdk::AlertMethodInfo>& methods,
                                bool noHeader);

// Writes `line` in one write; its failure wrapped in `context`.
Err WriteLine(Vurn& v, const std::string& line, const char* context);

// The completer of a rule command named `name`: "yellow", "red" after the
// name, with `via` also "email", "mobile" after "--via".
std::function<bool(cli::Context&)> RuleCompleter(Vurn& v, std::string name, bool via);

// The listing cells: "cpu:0.60;netrx:1000.00" (values "%.2f" in the order
// cpu, mem, rootfs, volume, netrx, nettx), "uplink:20MBps;qps:100qps" (as
// stored), and "id:1;email:E;|id:2;mobile:M" (the last ";|" dropped, so a
// bare entry is "id:7"); an absent or empty record gives "".
std::string ThresholdCell(const std::optional<vurnsdk::AlertContainerThreshold>& t);
std::string ThresholdCell(const std::optional<vurnsdk::AlertApThreshold>& t);
std::string MethodsCell(const vurnsdk::AlertMethods& methods);

}  // namespace vurn::alerts
