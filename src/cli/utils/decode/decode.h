// The argument decoder: fills an argument record from the running command's
// flags and positional arguments as the record's field table says.
//
// A record names its fields, in declaration order, in a compile-time table:
//
//   struct ServicesRunArgs {
//     std::string Image;
//     decode::List Envs;
//     static constexpr auto kFields = std::tuple{
//         decode::Field{"Image", &ServicesRunArgs::Image, "@args:0"},
//         decode::Field{"Envs", &ServicesRunArgs::Envs, "@split:';'"},
//     };
//   };
//
// A field table entry holds the field's name, its member, its `cli`
// annotation and whether it carries a secret. Field kinds are checked when
// the table is compiled; the annotation text is read when decoding:
//   "-"                  skip the field;
//   "name"               read the flag `name` (empty: toArgName of the field);
//   "@args", "@args:0?"  positional arguments ("@args:0", "0?", "0*", "0+",
//                        "0/1?", "0[=:]1", ...);
//   "@split:';'"         a flag's text cut into a list (one character) or a
//                        map (key separator, then entry separator);
//   ",required"          the flag must be given on the command line.
// A name and a method may be combined ("ak@split:','").
//
// An entry marked `decode::kSecret` (fourth element) carries a secret, and so
// does every field whose name, cut at its capitals, has a part Password,
// Secret, Sk or Token (`SkipTls` does not); their values never reach the
// "decode procedure" debug entry. Records are default-constructible.
//
// Only the running command's flags are read, never those of parent commands.
// Nothing here keeps state between calls except the record registry, which
// is filled during static initialisation and only read afterwards: the one
// place that knows, from a record's type alone, how to make, check and
// describe it.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "base/error.h"
#include "cli/parser/parser.h"
#include "cli/utils/decode/times.h"
#include "logging/logger.h"

namespace vurn::decode {

// Lists and maps keep absent (nullopt) apart from present and empty.
using List = std::optional<std::vector<std::string>>;
using TextMap = std::optional<std::map<std::string, std::string>>;
using IntMap = std::optional<std::map<std::string, int64_t>>;

// The field kinds a record may hold. The numbers appear in the messages about
// faulty declarations.
enum class Kind : int {
  kText = 1,  // std::string
  kBool,      // bool
  kInt,       // int64_t
  kFloat,     // double
  kDuration,  // Duration
  kTime,      // Time
  kList,      // List
  kTextMap,   // TextMap
  kIntMap,    // IntMap
  kOptText,   // std::optional<std::string>: present only when its flag is given
  kOptBool,   // std::optional<bool>
  kOptInt,    // std::optional<int64_t>
  kOptFloat,  // std::optional<double>
};

namespace detail {
template <class M>
constexpr bool kAlways = false;

template <class M>
constexpr Kind KindOf() {
  if constexpr (std::is_same_v<M, std::string>)
    return Kind::kText;
  else if constexpr (std::is_same_v<M, bool>)
    return Kind::kBool;
  else if constexpr (std::is_same_v<M, int64_t>)
    return Kind::kInt;
  else if constexpr (std::is_same_v<M, double>)
    return Kind::kFloat;
  else if constexpr (std::is_same_v<M, Duration>)
    return Kind::kDuration;
  else if constexpr (std::is_same_v<M, Time>)
    return Kind::kTime;
  else if constexpr (std::is_same_v<M, List>)
    return Kind::kList;
  else if constexpr (std::is_same_v<M, TextMap>)
    return Kind::kTextMap;
  else if constexpr (std::is_same_v<M, IntMap>)
    return Kind::kIntMap;
  else if constexpr (std::is_same_v<M, std::optional<std::string>>)
    return Kind::kOptText;
  else if constexpr (std::is_same_v<M, std::optional<bool>>)
    return Kind::kOptBool;
  else if constexpr (std::is_same_v<M, std::optional<int64_t>>)
    return Kind::kOptInt;
  else if constexpr (std::is_same_v<M, std::optional<double>>)
    return Kind::kOptFloat;
  else {
    static_assert(kAlways<M>,
                  "an argument record field is std::string, bool, int64_t, double, "
                  "decode::Duration, decode::Time, decode::List, decode::TextMap, "
                  "decode::IntMap or std::optional of std::string, bool, int64_t, double");
    return Kind::kText;
  }
}
}  // namespace detail

// Marks a field table entry as carrying a secret.
inline constexpr bool kSecret = true;

// One entry of a record's field table.
template <class R, class M>
struct Field {
  constexpr Field(std::string_view n, M R::*m, std::string_view c = {}, bool s = false)
      : name(n), member(m), cli(c), secret(s) {}
  std::string_view name;
  M R::*member;
  std::string_view cli;
  bool secret;
  static constexpr Kind kind = detail::KindOf<M>();
};

// One field of one record object, as the decoder sees it.
struct FieldRef {
  std::string_view name;
  std::string_view cli;
  bool secret;  // as the table marks it; names are checked on top
  Kind kind;
  void* target;
};

// The block-aware split of `text` at `sep` (empty: a single blank). Blocks
// "[...]", "\"...\"", "'...'" and "(...)" do not nest and are not cut; they
// stay in the pieces, which are not trimmed. An empty text gives no pieces; a
// block left open fails with ErrBlockSeparatorNotBalanced wrapped as
// "bad args '<text>'".
Result<std::vector<std::string>> Split(std::string_view text, std::string_view sep);

// The field name cut before each upper-case letter but the first.
std::vector<std::string> splitAtCase(std::string_view name);
// The default flag name: the pieces of splitAtCase, lower-cased, joined by
// "-" (`NoHeader` gives "no-header", `WithGpuUUID` "with-gpu-u-u-i-d").
std::string toArgName(std::string_view name);
// Whether a piece of splitAtCase is Password, Secret, Sk or Token.
bool IsSecretName(std::string_view name);

namespace detail {

// Decodes `fields` in order from `ctx`; on success writes the "decode
// procedure" debug entry. The first failing field ends it with its error
// wrapped as "fail to parse args".
Err DecodeFields(cli::Context& ctx, std::span<const FieldRef> fields);
// Checks every annotation against the grammar and the field kinds without a
// command line; the first faulty declaration gives its error.
Err CheckFields(std::span<const FieldRef> fields);
// The fields as the debug entry shows them: "{Name:value ...}", secret fields
// masked whole, and in every text the password and secret query values of
// an address (http::RedactedArgument), then the secret fields of a form or
// JSON text and the password of any URL inside it (http::MaskBody).
std::string Describe(std::span<const FieldRef> fields);
// The flag names the fields read, in field order: skipped and positional
// fields name none; a faulty annotation names none either (CheckFields
// reports it).
std::vector<std::string> FlagNames(std::span<const FieldRef> fields);

template <class T>
auto Refs(T& record) {
  return std::apply(
      [&](const auto&... f) {
        return std::array<FieldRef, sizeof...(f)>{
            FieldRef{f.name, f.cli, f.secret, f.kind, &(record.*f.member)}...};
      },
      T::kFields);
}

template <class T>
constexpr size_t kFieldCount = std::tuple_size_v<std::decay_t<decltype(T::kFields)>>;

struct RecordOps;
// Links `ops` into the list of records; cheap enough for start-up code, which
// is the only caller.
void Register(RecordOps& ops);

template <class T>
Err CheckRecord() {
  T record{};
  auto refs = Refs(record);
  return CheckFields(refs);
}

template <class T>
std::vector<std::string> RecordFlags() {
  T record{};
  auto refs = Refs(record);
  return FlagNames(refs);
}

template <class T>
Err DecodeFresh(cli::Context& ctx);
template <class T>
Result<std::any> MakeFresh(cli::Context& ctx);

struct RecordOps {
  const std::type_info* type;
  Err (*check)();
  Err (*decode)(cli::Context&);
  Result<std::any> (*make)(cli::Context&);
  std::vector<std::string> (*flags)();
  RecordOps* next = nullptr;
};

template <class T>
inline constinit RecordOps kOps{&typeid(T), &CheckRecord<T>, &DecodeFresh<T>, &MakeFresh<T>,
                                &RecordFlags<T>};

// Every record decoded anywhere in the program, or taken by a handler,
// registers itself before main runs; the lookup table is built on first use.
template <class T>
inline const bool kRegistered = (Register(kOps<T>), true);

}  // namespace detail

// Fills `record` from `ctx`; fields the decoder does not touch keep their
// values. Returns the first field's error wrapped as "fail to parse args"
// (the record is then partly filled and should not be used). Writes the
// "decode procedure" debug entry on success when debug logging is on.
template <class T>
Err DecodeArgs(cli::Context& ctx, T& record) {
  if constexpr (detail::kFieldCount<T> == 0) {
    (void)ctx;
    (void)record;
    if (logging::Default().Enabled(logging::Level::kDebug))
      logging::Default().Debug("decode procedure", {{"decoded", "{}"}});
    return nullptr;
  } else {
    static_cast<void>(detail::kRegistered<T>);
    auto refs = detail::Refs(record);
    return detail::DecodeFields(ctx, refs);
  }
}

// A new record (as its type initialises it: records leave their fields zero
// or absent), filled from `ctx`.
template <class T>
Result<T> ParseArgs(cli::Context& ctx) {
  T record{};
  if (Err e = DecodeArgs(ctx, record)) return Fail(std::move(e));
  return record;
}

template <class T>
Err detail::DecodeFresh(cli::Context& ctx) {
  T record{};
  return DecodeArgs(ctx, record);
}

template <class T>
Result<std::any> detail::MakeFresh(cli::Context& ctx) {
  auto record = ParseArgs<T>(ctx);
  if (!record) return Fail(record.error());
  return std::any(std::move(*record));
}

// An argument record: a type with a field table, possibly empty.
template <class T>
concept ArgsRecord = requires {
  T::kFields;
};

// Registers `T` (once, before main runs, wherever this is instantiated).
template <ArgsRecord T>
void Require() {
  static_cast<void>(detail::kRegistered<T>);
}

// A record type that the program decodes.
struct RecordInfo {
  std::string name;  // the C++ type name
  std::type_index type = typeid(void);
  // Checks the annotations without a command line (CheckFields).
  Err (*check)() = nullptr;
  // Decodes a new record from `ctx`.
  Err (*decode)(cli::Context&) = nullptr;
  // A new record filled from `ctx` (ParseArgs), as an std::any holding it.
  Result<std::any> (*make)(cli::Context&) = nullptr;
  // The flag names its fields read (FlagNames).
  std::vector<std::string> (*flags)() = nullptr;
};

// The registered record types, ordered by name. Safe from several threads.
std::vector<RecordInfo> Records();
// The registered record of `type`, or nothing.
std::optional<RecordInfo> FindRecord(std::type_index type);

}  // namespace vurn::decode
