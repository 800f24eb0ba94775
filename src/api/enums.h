// The enumerations of the second-generation records: integers on the wire,
// with a text form for display only. A value without a name of its own is
// still read and written as it came.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "json/record.h"

namespace vurn::api {

enum class PodVolumeKind : int64_t {};
enum class PodVolumeStatus : int64_t {};
enum class PodDirtyState : int64_t {};
enum class ProcStatus : int64_t {};
enum class VelkProto : int64_t {};
enum class ScheduleMode : int64_t {};
enum class ScheduleAt : int64_t {};
enum class JobInstanceStatus : int64_t {};
enum class TaskInstanceStatus : int64_t {};

// 1 "LOCAL_SSD"; any other "UNKNOWN".
std::string String(PodVolumeKind v);
// 1 "INIT", 2 "RUNNING", 3 "MISSING", 4 "FAULT", 6 "FAIL"; any other "UNKNOWN".
std::string String(PodVolumeStatus v);
// 0 "Nil" to 8 "ForcedMove"; any other "NotDefined:<decimal>".
std::string String(PodDirtyState v);
// 0 "Init" to 6 "Deploying"; any other "NotDefined:<decimal>".
std::string String(ProcStatus v);
// 6 "TCP", 17 "UDP"; any other "Unknown".
std::string String(VelkProto v);
// 1 "auto", 2 "manual"; any other "unknown".
std::string String(ScheduleMode v);
// 1 "now"; any other "unknown".
std::string String(ScheduleAt v);
// 1 "[waiting]" to 6 "[timeout]"; any other "nil".
std::string String(JobInstanceStatus v);
// 0 "[nil]" to 6 "[timeout]"; any other "[nil:<decimal>]".
std::string String(TaskInstanceStatus v);

template <class E>
concept WireEnum = std::is_enum_v<E> && std::is_same_v<std::underlying_type_t<E>, int64_t>;

}  // namespace vurn::api

// The wire form of every enumeration above: its integer.
namespace vurn::json::detail {
template <api::WireEnum E>
struct Codec<E> {
  using Int = Codec<int64_t>;
  static std::string Name() { return Int::Name(); }
  static bool Read(Value& v, E& out, Failure& f) {
    int64_t i = 0;
    if (!Int::Read(v, i, f)) return false;
    out = static_cast<E>(i);
    return true;
  }
  static void Write(E in, Value& out) { Int::Write(static_cast<int64_t>(in), out); }
  static bool Empty(E in) { return static_cast<int64_t>(in) == 0; }
};
}  // namespace vurn::json::detail
