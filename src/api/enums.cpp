/*
 * Turns enumeration values into display text. Each String overload hands Lookup a table of integer
 * and name pairs and a fallback for values the table lacks. The fallbacks differ between types,
 * some fixed and some carrying the number.
 */
#include "api/enums.h"

#include <initializer_list>
#include <utility>

namespace vurn::api {

namespace {

using Names = std::initializer_list<std::pair<int64_t, const char*>>;

// Linear search, first match wins. The fallback is built by the caller before the search, even
// when a name is found.
template <class E>
std::string Lookup(E v, Names names, std::string other) {
  for (const auto& [value, name] : names) {
    if (value == static_cast<int64_t>(v)) return name;
  }
  return other;
}

template <class E>
std::string Decimal(E v) {
  return std::to_string(static_cast<int64_t>(v));
}

// Shared by job and task instances. 0 is left out because the two show it differently: "nil" and
// "[nil]".
const Names kInstanceStatus = {{1, "[waiting]"}, {2, "[running]"}, {3, "[stopped]"},
                               {4, "[fail]"},    {5, "[success]"}, {6, "[timeout]"}};

}  // namespace

std::string String(PodVolumeKind v) { return Lookup(v, {{1, "LOCAL_SSD"}}, "UNKNOWN"); }

std::string String(PodVolumeStatus v) {
  // The table skips 5, so 5 gives "UNKNOWN".
  return Lookup(v, {{1, "INIT"}, {2, "RUNNING"}, {3, "MISSING"}, {4, "FAULT"}, {6, "FAIL"}},
                "UNKNOWN");
}

std::string String(PodDirtyState v) {
  return Lookup(v,
                {{0, "Nil"},
                 {1, "Normal"},
                 {2, "Add"},
                 {3, "Update"},
                 {4, "Del"},
                 {5, "Broken"},
                 {6, "Moving"},
                 {7, "Move"},
                 {8, "ForcedMove"}},
                "NotDefined:" + Decimal(v));
}

std::string String(ProcStatus v) {
  return Lookup(v,
                {{0, "Init"},
                 {1, "Created"},
                 {2, "Restarting"},
                 {3, "Running"},
                 {4, "Exited"},
                 {5, "Paused"},
                 {6, "Deploying"}},
                "NotDefined:" + Decimal(v));
}

std::string String(VelkProto v) { return Lookup(v, {{6, "TCP"}, {17, "UDP"}}, "Unknown"); }

std::string String(ScheduleMode v) { return Lookup(v, {{1, "auto"}, {2, "manual"}}, "unknown"); }

std::string String(ScheduleAt v) { return Lookup(v, {{1, "now"}}, "unknown"); }

std::string String(JobInstanceStatus v) { return Lookup(v, kInstanceStatus, "nil"); }

std::string String(TaskInstanceStatus v) {
  // Caught before the lookup, whose fallback would give "[nil:0]"; 7 does give "[nil:7]".
  if (static_cast<int64_t>(v) == 0) return "[nil]";
  return Lookup(v, kInstanceStatus, "[nil:" + Decimal(v) + "]");
}

}  // namespace vurn::api
