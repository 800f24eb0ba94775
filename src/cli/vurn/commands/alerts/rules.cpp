/*
 * Provides what the container, service and access point rule commands have in common: their
 * message texts, the handling of method ids and thresholds, shell completion and the text of table
 * cells. A handler picks its texts by subject and operation, builds a method entry or filters one
 * out, and overlays the given values on a base threshold before a write made elsewhere. The
 * helpers keep no state between calls, and the message tables are constant.
 */
#include "cli/vurn/commands/alerts/rules.h"

#include <fmt/core.h>

#include <memory>

#include "cli/utils/suggestions/sources.h"
#include "cli/utils/suggestions/suggestions.h"
#include "cli/utils/table/table.h"
#include "context/context.h"
#include "ctype/number.h"

namespace vurn::alerts {

namespace {

// Rows in Op order within each subject; "" where the command has no such
// case. The texts stand as users have always read them, "Unkown" included.
const RuleTexts kContainers[] = {
    {.target = "",
     .bad_level = "Failed to set-alert to Container",
     .read = "",
     .internal = "",
     .fetch = "Failed to set-alert to Container, Unkown Method ID:",
     .wrong_id = "Failed to set-alert to Container, Wrong Method ID:",
     .bad_via = "Bad format of via arg, Failed to set-alert to Container",
     .not_existed = "",
     .write = "Failed to set-alert to Container",
     .success = "set-alert to Container:"},
    {.target = "",
     .bad_level = "Failed to del-alert from Container",
     .read = "",
     .internal = "",
     .fetch = "",
     .wrong_id = "",
     .bad_via = "",
     .not_existed = "",
     .write = "Failed to del-alert from Container",
     .success = "del-alert from Container:"},
    {.target = "",
     .bad_level = "Failed to append-method to container alert",
     .read = "Failed to append-method to container alert",
     .internal = "Failed to append-method to container alert, internal error",
     .fetch = "Failed to append-method to container alert, Unknown Method ID:",
     .wrong_id = "Failed to append-method to container alert, Wrong Method ID:",
     .bad_via = "Bad format of via arg, Failed to append-method to container alert",
     .not_existed = "",
     .write = "Failed to append-method to container alert",
     .success = "append-method to container:"},
    {.target = "",
     .bad_level = "Failed to subtract-method from container alert",
     .read = "Failed to subtract-method from container alert",
     .internal = "Failed to subtract-method from container alert, internal error",
     .fetch = "",
     .wrong_id = "Failed to subtract-method from container alert, Wrong Method ID:",
     .bad_via = "",
     .not_existed = "Failed to subtract-method from container alert, Not existed in container "
                    "alert. Method ID:",
     .write = "Failed to subtract-method from container alert",
     .success = "subtract-method from container:"},
    {.target = "",
     .bad_level = "Failed to update-threshold to container alert",
     .read = "Failed to update-threshold to container alert",
     .internal = "Failed to update-threshold to container alert, internal error",
     .fetch = "",
     .wrong_id = "",
     .bad_via = "",
     .not_existed = "",
     .write = "Failed to update-threshold to container alert",
     .success = "update-threshold to container:"},
};

// Every row here has a target text, unlike the rows for containers and access points, because
// ServicePrologue wraps a service reference that does not parse with it. A row added or moved must
// keep the operation order in all three tables.
const RuleTexts kServices[] = {
    {.target = "fail to set-alert to service",
     .bad_level = "Failed to set-alert to service",
     .read = "",
     .internal = "",
     .fetch = "Failed to set-alert to service, Unkown Method ID:",
     .wrong_id = "Failed to set-alert to service, Wrong Method ID:",
     .bad_via = "Bad format of via arg, Failed to set-alert to service",
     .not_existed = "",
     .write = "Failed to set-alert to Service",
     .success = "set-alert to Service:"},
    {.target = "fail to del-alert from service",
     .bad_level = "Failed to del-alert from service",
     .read = "",
     .internal = "",
     .fetch = "",
     .wrong_id = "",
     .bad_via = "",
     .not_existed = "",
     .write = "Failed to del-alert from service",
     .success = "del-alert from service:"},
    {.target = "fail to append-method to service alert",
     .bad_level = "Failed to append-method to service alert",
     .read = "Failed to append-method to service alert",
     .internal = "Failed to append-method to service alert, internal error",
     .fetch = "Failed to append-method to service alert, Unknown Method ID:",
     .wrong_id = "Failed to append-method to service alert, Wrong Method ID:",
     .bad_via = "Bad format of via arg, Failed to append-method to service alert",
     .not_existed = "",
     .write = "Failed to append-method to service alert",
     .success = "append-method to service:"},
    {.target = "fail to subtract-method from service alert",
     .bad_level = "Failed to subtract-method from service alert",
     .read = "Failed to subtract-method from service alert",
     .internal = "Failed to subtract-method from service alert, internal error",
     .fetch = "",
     .wrong_id = "Failed to subtract-method from service alert, Wrong Method ID:",
     .bad_via = "",
     .not_existed =
         "Failed to subtract-method from service alert, Not existed in service alert. Method ID:",
     .write = "Failed to subtract-method from service alert",
     .success = "subtract-method from service:"},
    {.target = "fail to update-threshold to service alert",
     .bad_level = "Failed to update-threshold to service alert",
     .read = "Failed to update-threshold to service alert",
     .internal = "Failed to update-threshold to service alert, internal error",
     .fetch = "",
     .wrong_id = "",
     .bad_via = "",
     .not_existed = "",
     .write = "Failed to update-threshold to service alert",
     .success = "update-threshold to service:"},
};

// The delete's failure and its success line take the key and the level
// after these texts (the del-alert handler adds them).
const RuleTexts kMaps[] = {
    {.target = "",
     .bad_level = "Failed to set-alert to MAP",
     .read = "",
     .internal = "",
     .fetch = "Failed to set-alert to MAP, Unkown Method ID:",
     .wrong_id = "Failed to set-alert to MAP, Wrong Method ID:",
     .bad_via = "Bad format of via arg, Failed to set-alert to MAP",
     .not_existed = "",
     .write = "Failed to set-alert to MAP",
     .success = "set-alert to MAP:"},
    {.target = "",
     .bad_level = "Failed to del-alert MAP",
     .read = "",
     .internal = "",
     .fetch = "",
     .wrong_id = "",
     .bad_via = "",
     .not_existed = "",
     .write = "Failed to del-alert MAP",
     .success = "del-alert MAP:"},
    {.target = "",
     .bad_level = "Failed to append-method to MAP alert",
     .read = "Failed to append-method to MAP alert",
     .internal = "Failed to append-method to MAP alert, internal error",
     .fetch = "Failed to append-method to MAP alert, Unknown Method ID:",
     .wrong_id = "Failed to append-method to MAP alert, Wrong Method ID:",
     .bad_via = "Bad format of via arg, Failed to append-method to MAP alert",
     .not_existed = "",
     .write = "Failed to append-method to MAP alert",
     .success = "append-method to MAP:"},
    {.target = "",
     .bad_level = "Failed to subtract-method from MAP alert",
     .read = "Failed to subtract-method from MAP alert",
     .internal = "Failed to subtract-method from MAP alert, internal error",
     .fetch = "",
     .wrong_id = "Failed to subtract-method from MAP alert, Wrong Method ID:",
     .bad_via = "",
     .not_existed =
         "Failed to subtract-method from MAP alert, Not existed in Map alert. Method ID:",
     .write = "Failed to subtract-method from MAP alert",
     .success = "subtract-method from MAP:"},
    {.target = "",
     .bad_level = "Failed to update-threshold to MAP alert",
     .read = "Failed to update-threshold to MAP alert",
     .internal = "Failed to update-threshold to MAP alert, internal error",
     .fetch = "",
     .wrong_id = "",
     .bad_via = "",
     .not_existed = "",
     .write = "Failed to update-threshold to MAP alert",
     .success = "update-threshold to MAP:"},
};

// Drops the last `n` characters, or everything when there are fewer.
std::string DropLast(std::string s, size_t n) {
  // The size is compared before subtracting because it is unsigned: an empty string less 1 would
  // wrap to a huge length. This lets the cell builders trim without testing for an empty result.
  s.resize(s.size() > n ? s.size() - n : 0);
  return s;
}

}  // namespace

// The match is exact and case-sensitive, so "Red" is refused.
bool IsLevel(std::string_view level) { return level == "red" || level == "yellow"; }

// Returns a reference into a constant table, so callers may hold it for as long as they like.
const RuleTexts& TextsOf(Subject subject, Op op) {
  // The operation's numeric value is the row index and is not range-checked, so a new operation
  // needs a row in each table.
  const size_t i = static_cast<size_t>(op);
  switch (subject) {
    case Subject::kContainers:
      return kContainers[i];
    case Subject::kServices:
      return kServices[i];
    // Leaves the switch for the return below, which gives the function a return value on every
    // path.
    case Subject::kMaps:
      break;
  }
  return kMaps[i];
}

// Turns the parser's error into a message that quotes the text; the callers put their own wrong-id
// text around it.
Result<uint64_t> ParseMethodId(std::string_view text) {
  auto id = ctype::ParseUint64(text);
  if (!id) return Fail(errors::New(ctype::NumberErrorText(text, id.error())));
  return *id;
}

// Copies the chosen addresses of a contact method into a rule entry. For id 7, via mobile gives an
// entry with id 7, the mobile and no email, while an empty via gives both.
std::optional<vurnsdk::AlertMethod> EntryVia(uint64_t id, const vurnsdk::AlertMethodInfo& method,
                                             std::string_view via) {
  vurnsdk::AlertMethod entry{.ID = id};
  if (via.empty() || via == "email") entry.Email = method.Email;
  if (via.empty() || via == "mobile") entry.Mobile = method.Mobile;
  // Any other word yields no entry, and the addresses are not filled for it; the caller turns this
  // into its bad-via message.
  if (!via.empty() && via != "email" && via != "mobile") return std::nullopt;
  return entry;
}

// Builds the entry that the set and append commands store in a rule. It copies the contact
// method's addresses as they are at this moment, next to the id.
Result<vurnsdk::AlertMethod> NewEntry(AppAPI& app, const RuleTexts& t, const std::string& methodId,
                                      std::string_view via) {
  // The lookup takes the id as typed and comes before the parse, so an id the API refuses is
  // reported with the fetch text. The wrong-id text appears only for one that the API accepted but
  // that is not a valid unsigned number.
  auto method = app.GetAlertMethod(context::Background(), methodId);
  if (!method) return Fail(errors::Wrap(method.error(), t.fetch + methodId));
  auto id = ParseMethodId(methodId);
  if (!id) return Fail(errors::Wrap(id.error(), t.wrong_id + methodId));
  auto entry = EntryVia(*id, *method, via);
  if (!entry) return Fail(errors::New(t.bad_via));
  return *entry;
}

// Returns the methods without those carrying the id, in their old order, or no value when none
// carried it. From ids 3, 5, 3, removing 3 leaves 5, and removing 9 gives no value. An absent list
// is treated as empty and so also gives no value.
std::optional<std::vector<vurnsdk::AlertMethod>> WithoutId(const vurnsdk::AlertMethods& methods,
                                                           uint64_t id) {
  std::vector<vurnsdk::AlertMethod> kept;
  // Kept apart from the result, since an empty list can mean either that the last method was
  // removed or that there was nothing to remove.
  bool matched = false;
  for (const auto& m : methods.value_or(std::vector<vurnsdk::AlertMethod>{})) {
    if (m.ID == id) {
      matched = true;
    } else {
      kept.push_back(m);
    }
  }
  if (!matched) return std::nullopt;
  return kept;
}

// Lays the given values over a base, which is taken by value so that the caller's threshold stays
// unchanged. With a base of cpu 80 and mem 70 and a given mem of 90, the result has cpu 80 and mem
// 90.
vurnsdk::AlertContainerThreshold Overlay(vurnsdk::AlertContainerThreshold base,
                                         const ContainerValues& given) {
  // Each row pairs a threshold field, as a pointer to member, with its given value. A new field
  // needs a row here, and one in ThresholdCell to be shown.
  const std::pair<double vurnsdk::AlertContainerThreshold::*, double> values[] = {
      {&vurnsdk::AlertContainerThreshold::CPU, given.Cpu},
      {&vurnsdk::AlertContainerThreshold::Mem, given.Mem},
      {&vurnsdk::AlertContainerThreshold::Rootfs, given.Rootfs},
      {&vurnsdk::AlertContainerThreshold::Volume, given.Volume},
      {&vurnsdk::AlertContainerThreshold::NetRx, given.Netrx},
      {&vurnsdk::AlertContainerThreshold::NetTx, given.Nettx},
  };
  for (const auto& [member, value] : values) {
    // 0 stands for a flag not given, so an explicit 0 also leaves the base value in place.
    if (value != 0) base.*member = value;
  }
  return base;
}

// The access point form holds its limits as text, so an empty string plays the part that 0 plays
// for containers.
vurnsdk::AlertApThreshold Overlay(vurnsdk::AlertApThreshold base,
                                  const vurnsdk::AlertApThreshold& given) {
  if (!given.Uplink.empty()) base.Uplink = given.Uplink;
  if (!given.Downlink.empty()) base.Downlink = given.Downlink;
  if (!given.Qps.empty()) base.Qps = given.Qps;
  return base;
}

// Builds the completion callback for a rule command: the levels are offered under the command's
// name and, when via is set, the two contact ways under the --via flag.
std::function<bool(cli::Context&)> RuleCompleter(Vurn& v, std::string name, bool via) {
  // The name and the via flag are held by the callback itself, but v is captured by reference and
  // must outlive it.
  return [&v, name = std::move(name), via](cli::Context& ctx) {
    SuggestionsMap m;
    AddSuggestions(
        m, std::make_shared<SimpleSuggestions>(std::vector<std::string>{"yellow", "red"}), {name});
    // True for the commands that add a method entry, as only those take the flag.
    if (via) {
      AddSuggestions(
          m, std::make_shared<SimpleSuggestions>(std::vector<std::string>{"email", "mobile"}),
          {"--via"});
    }
    // The command words are read from v when completion runs, not when the callback is built.
    return AutoCompleteWithSuggestionsMap(v.cmdArgs, ctx, m);
  };
}

// Renders contact methods for the list, add and update commands, so all three show the same
// columns. An empty list still goes through Render, and both a failed row and a failed render come
// back as the error.
Result<std::string> MethodTable(Vurn& v, const std::vector<vurnsdk::AlertMethodInfo>& methods,
                                bool noHeader) {
  auto t = table::NewTable({"ID", "TITLE", "EMAIL", "MOBILE"}, v.Term);
  for (const auto& m : methods) {
    if (Err e = t->Append({std::to_string(m.ID), m.Name, m.Email, m.Mobile})) return Fail(e);
  }
  return t->Render({.NoHeader = noHeader});
}

// Writes the limits that are set as one cell. A cpu of 80 and a netrx of 1.5, with the rest 0,
// first build "cpu:80.00;netrx:1.50;" and end as "cpu:80.00;netrx:1.50". An absent threshold and
// one with all values 0 both give an empty cell.
std::string ThresholdCell(const std::optional<vurnsdk::AlertContainerThreshold>& t) {
  if (!t) return "";
  const std::pair<const char*, double> values[] = {
      {"cpu", t->CPU},       {"mem", t->Mem},     {"rootfs", t->Rootfs},
      {"volume", t->Volume}, {"netrx", t->NetRx}, {"nettx", t->NetTx},
  };
  std::string cell;
  for (const auto& [key, value] : values) {
    // The test is on the exact value and the rounding comes after it, so 0.001 is still shown, as
    // 0.00.
    if (value != 0) cell += fmt::format("{}:{:.2f};", key, value);
  }
  // Takes off the last separator; when no value was set there is nothing to take off.
  return DropLast(std::move(cell), 1);
}

// Same layout for access points, with the stored texts shown as they are: an uplink of 20MBps and
// a qps of 100qps give "uplink:20MBps;qps:100qps".
std::string ThresholdCell(const std::optional<vurnsdk::AlertApThreshold>& t) {
  if (!t) return "";
  // The pointers refer to t, which the caller keeps alive for the whole call, so no strings are
  // copied into the table.
  const std::pair<const char*, const std::string*> values[] = {
      {"uplink", &t->Uplink}, {"downlink", &t->Downlink}, {"qps", &t->Qps}};
  std::string cell;
  for (const auto& [key, value] : values) {
    if (!value->empty()) cell += std::string(key) + ":" + *value + ";";
  }
  return DropLast(std::move(cell), 1);
}

// Writes the methods as one cell, each with its id and the addresses it has. An absent list and an
// empty one both give an empty cell.
std::string MethodsCell(const vurnsdk::AlertMethods& methods) {
  if (!methods) return "";
  std::string cell;
  for (const auto& m : *methods) {
    cell += "id:" + std::to_string(m.ID) + ";";
    if (!m.Email.empty()) cell += "email:" + m.Email + ";";
    if (!m.Mobile.empty()) cell += "mobile:" + m.Mobile + ";";
    // Each entry therefore ends in ";|", whichever addresses it has, and the trim below relies on
    // that.
    cell += "|";
  }
  // Two characters go, the last semicolon and the bar. Id 3 with mobile 555 and id 5 with no
  // address build "id:3;mobile:555;|id:5;|" and end as "id:3;mobile:555;|id:5"; the pair between
  // the entries stays.
  return DropLast(std::move(cell), 2);
}

}  // namespace vurn::alerts
