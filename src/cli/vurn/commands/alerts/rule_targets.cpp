// The container and service rule operations.
#include "cli/vurn/commands/alerts/rules.h"
#include "cli/vurn/shared/output/output.h"
#include "cli/vurn/shared/refs/refs.h"
#include "context/context.h"

namespace vurn::alerts {

// Packs the read, write and delete calls for one container behind the same shape a service uses,
// so the rule operations below need not know which they handle. The lambdas hold their own copies
// of the client pointer and the IP, so the target stays usable after the caller's arguments are
// gone.
RuleTarget ContainerTarget(std::shared_ptr<vurnsdk::VelkClient> client, const std::string& ip) {
  return {.text = ip,
          .read =
              [client, ip](const std::string& level) {
                return client->GetContainerAlert(context::Background(), ip, level);
              },
          .write =
              [client, ip](const vurnsdk::UpdateContainerAlertArgs& rule) {
                return client->UpdateContainerAlert(context::Background(), ip, rule);
              },
          .del =
              [client, ip](const std::string& level) {
                return client->DeleteContainerAlert(context::Background(), ip, level);
              }};
}

// Same shape as the container target, but each call needs the stack as well; messages show only
// the service name.
RuleTarget ServiceTarget(std::shared_ptr<vurnsdk::VelkClient> client, const std::string& stack,
                         const std::string& service) {
  return {.text = service,
          .read =
              [client, stack, service](const std::string& level) {
                return client->GetServiceAlert(context::Background(), stack, service, level);
              },
          .write =
              [client, stack, service](const vurnsdk::UpdateContainerAlertArgs& rule) {
                return client->UpdateServiceAlert(context::Background(), stack, service, rule);
              },
          .del =
              [client, stack, service](const std::string& level) {
                return client->DeleteServiceAlert(context::Background(), stack, service, level);
              }};
}

// Returns null for a valid level. Level blue on a container set-alert gives "Failed to set-alert
// to Container blue".
Err CheckLevel(const RuleTexts& t, const std::string& level) {
  if (IsLevel(level)) return nullptr;
  return errors::New(t.bad_level + (" " + level));
}

// Splits the service reference into stack and service and checks the level, so a service handler
// gets a target only when both are good. No API call is made here; the target's lambdas make them
// later.
Result<RuleTarget> ServicePrologue(std::shared_ptr<vurnsdk::VelkClient> client, const RuleTexts& t,
                                   const std::string& service, const std::string& level) {
  auto ref = parseService(service);
  if (!ref) return Fail(errors::Wrap(ref.error(), t.target));
  if (Err e = CheckLevel(t, level)) return Fail(std::move(e));
  return ServiceTarget(std::move(client), ref->stack, ref->service);
}

// Prints text as it is, adding no newline of its own, and wraps a failed write with the caller's
// context.
Err WriteLine(Vurn& v, const std::string& line, const char* context) {
  if (Err e = WriteOut(v, line)) return errors::Wrap(e, context);
  return nullptr;
}

namespace {

// The last step of the set, append, subtract and update operations. The confirmation is printed
// only after the write has succeeded, so an error from the print does not mean that the rule was
// left unchanged.
Err WriteRule(Vurn& v, const RuleTexts& t, const RuleTarget& target,
              const vurnsdk::UpdateContainerAlertArgs& rule) {
  if (Err e = target.write(rule)) return errors::Wrap(e, t.write);
  return WriteLine(v, t.success + target.text + " successfully\n", t.write);
}

// Fetches the rule that the append, subtract and update operations start from; a failure ends them
// before any write.
Result<vurnsdk::ContainerAlertInfo> ReadRule(const RuleTexts& t, const RuleTarget& target,
                                             const std::string& level) {
  return ReadOne<vurnsdk::ContainerAlertInfo>([&] { return target.read(level); }, t, target.text,
                                              level);
}

}  // namespace

// Builds the whole rule from the arguments, without reading the stored one. The overlay on a
// default threshold keeps just the values that are not 0, and the method list holds exactly one
// entry.
Err SetRule(Vurn& v, const RuleTexts& t, const RuleTarget& target, AppAPI& app,
            const std::string& level, const std::string& methodId, const std::string& via,
            const ContainerValues& given) {
  auto entry = NewEntry(app, t, methodId, via);
  if (!entry) return entry.error();
  return WriteRule(v, t, target,
                   {.Level = level,
                    .Threshold = Overlay(vurnsdk::AlertContainerThreshold{}, given),
                    .Methods = std::vector<vurnsdk::AlertMethod>{*entry}});
}

Err DelRule(Vurn& v, const RuleTexts& t, const RuleTarget& target, const std::string& level) {
  if (Err e = target.del(level)) return errors::Wrap(e, t.write);
  return WriteLine(v, t.success + target.text + " successfully\n", t.write);
}

// Reads the rule, adds one entry at the end of its method list and writes it back. The rule is
// read before the contact method is looked up, so a failed read is reported ahead of an unknown
// method id.
Err AppendRuleMethod(Vurn& v, const RuleTexts& t, const RuleTarget& target, AppAPI& app,
                     const std::string& level, const std::string& methodId,
                     const std::string& via) {
  auto rule = ReadRule(t, target, level);
  if (!rule) return rule.error();
  auto entry = NewEntry(app, t, methodId, via);
  if (!entry) return entry.error();
  // The list is optional in the stored rule; an absent one becomes an empty list that the new
  // entry can join.
  std::vector<vurnsdk::AlertMethod> methods =
      rule->Methods.value_or(std::vector<vurnsdk::AlertMethod>{});
  methods.push_back(*entry);
  // The threshold is passed on as the optional it is, so an absent one stays absent.
  return WriteRule(v, t, target,
                   {.Level = level, .Threshold = rule->Threshold, .Methods = std::move(methods)});
}

// Removes the entries with the given id and writes the rest back with the stored threshold. The id
// is compared with the rule's own entries and is not looked up in the application.
Err SubtractRuleMethod(Vurn& v, const RuleTexts& t, const RuleTarget& target,
                       const std::string& level, const std::string& methodId) {
  auto rule = ReadRule(t, target, level);
  if (!rule) return rule.error();
  auto id = ParseMethodId(methodId);
  if (!id) return errors::Wrap(id.error(), t.wrong_id + methodId);
  auto kept = WithoutId(rule->Methods, *id);
  // Ends without a write when the id matched nothing, so the user learns of a wrong id.
  if (!kept) return errors::New(t.not_existed + methodId);
  return WriteRule(v, t, target,
                   {.Level = level, .Threshold = rule->Threshold, .Methods = std::move(*kept)});
}

// Replaces the threshold values that were given and returns the stored methods untouched. The flag
// totally decides what happens to the values not given: they keep their stored value, or fall back
// to the default.
Err UpdateRuleThreshold(Vurn& v, const RuleTexts& t, const RuleTarget& target,
                        const std::string& level, const ContainerValues& given, bool totally) {
  auto rule = ReadRule(t, target, level);
  if (!rule) return rule.error();
  vurnsdk::AlertContainerThreshold base;
  // The base stays a default threshold for a total update and for a rule that has none stored.
  if (!totally && rule->Threshold) base = *rule->Threshold;
  return WriteRule(v, t, target,
                   {.Level = level, .Threshold = Overlay(base, given), .Methods = rule->Methods});
}

}  // namespace vurn::alerts
