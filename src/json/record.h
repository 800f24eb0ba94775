// JSON records: a record type is described once by a table of field
// descriptors, and generic readers and writers follow that table.
//
//   struct StackInfo {
//     std::string Name;
//     std::optional<std::vector<std::string>> Services;
//   };
//   constexpr auto JsonFields(json::Of<StackInfo>) {
//     return json::Fields(json::F("name", &StackInfo::Name),
//                         json::F("services", &StackInfo::Services, json::kOmitAbsent));
//   }
//
// `JsonFields` is found by argument-dependent lookup, so it lives next to the
// record in the record's own namespace. Keys must be unique within a record,
// the keys of embedded records included. A member whose type has no JSON form,
// or a write rule that does not fit the member, does not compile.
//
// Member types: std::string, bool, every integer type (not char), double,
// Time, Value ("any JSON value"), std::vector<T>, std::map<std::string, T>,
// std::optional<T> (absent apart from present: absent lists, maps, records
// and numbers), and other records. Records must be default-constructible.
//
// Reading: a missing key or null leaves the member as it was; unknown keys
// are ignored; a JSON value of another kind than the member, a number that
// does not fit (1.5 into an integer, -1 into an unsigned, 300 into uint8) or
// a text that is not an RFC 3339 time is a JsonTypeError whose text names the
// member's key path, as in
//   json: cannot unmarshal string into field "services[2].instanceNum" of type int64
// A present list or map replaces the member's previous content; a present
// record or present optional is filled member by member.
// Lists, maps and texts that would take more than kMaxBuiltBytes fail with
// TooLargeError (see value.h).
//
// Writing: members in table order, map keys in byte order, "any JSON" values
// as they are. Invalid UTF-8 is written as U+FFFD; a NaN or infinite double
// as null (JSON has no other form for it).
//
// Nothing here throws; every function may be called from several threads at
// once on different records (or on the same record for the const ones).
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "json/reader.h"
#include "json/time.h"

namespace vurn::json {

// Write rules.
// kAlways: always written; an absent optional (list, map, record, number) as null.
struct Always {};
// kOmitEmpty: left out when "", 0, false, the zero time, null, an empty list or
// map, or an absent optional; a present optional number, text, flag or record
// is written whatever its value. Not for plain records, which are never empty.
struct OmitEmpty {};
// kOmitAbsent (the list rule): for optional members only; left out when
// absent, written in full when present, so a present empty list is [].
struct OmitAbsent {};
inline constexpr Always kAlways{};
inline constexpr OmitEmpty kOmitEmpty{};
inline constexpr OmitAbsent kOmitAbsent{};

// The argument type of a record's JsonFields.
template <class T>
struct Of {};

// One member: its wire key, the member, its write rule and a free-form tag
// for code that reads the table (see ForEachField).
template <class R, class M, class Rule>
struct Field {
  using Member = M;
  std::string_view key;
  M R::*member;
  std::string_view tag;
};

// An embedded record: its members stand at the level of the outer record.
template <class R, class E>
struct Embedded {
  using Record = E;
  E R::*member;
};

template <class... D>
constexpr std::tuple<D...> Fields(D... d) {
  return {d...};
}

namespace detail {

// What a failed read found; the key path is collected on the way back up, so
// a read that succeeds pays nothing for it.
struct Failure {
  std::string got;
  std::string want;
  std::vector<std::pair<bool, std::string>> path;  // innermost first; true: a list index
  size_t left = max_built_bytes;                   // what the records may still take
  bool too_large = false;

  bool Mismatch(const Value& v, std::string wanted);
  bool Charge(size_t bytes) {
    if (bytes > left || !ChargeShared(bytes)) return too_large = true, false;
    left -= bytes;
    return true;
  }
  bool BadTime(const std::string& text);
  void Key(std::string_view key) { path.emplace_back(false, std::string(key)); }
  void Index(size_t i) { path.emplace_back(true, std::to_string(i)); }
  Err ToError() const;
};

template <class M>
struct Codec;  // no JSON form unless specialised below

// Straight reading (see Reader): a member's Take reads its non-null value
// from the text as its Read would from the value's tree, or gives up.
template <class M>
bool TakeValue(Reader& r, M& out);
// The same for a value that may be null, which leaves `out` as it was.
template <class M>
bool TakeOrNull(Reader& r, M& out) {
  if (r.Peek() == 'n') return r.Literal("null");
  return TakeValue(r, out);
}

// What a list's element or a map's entry costs as it is counted against
// kMaxBuiltBytes (its key and every text by HeapCost, reader.h): the same
// for a reading from the text and from the tree,
// which charge it element by element and all at once, so that both meet the
// bound at the same total, and a value the text's reading takes within it
// fits the tree's reading too.
template <class T>
inline constexpr size_t kElementCost = 2 * sizeof(T);
template <class T>
inline constexpr size_t kEntryCost = sizeof(std::pair<std::string, T>) + 48;

template <class T>
concept HasFields = requires {
  JsonFields(Of<T>{});
};

template <class T>
inline constexpr auto kFields = JsonFields(Of<T>{});

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsContainer : std::false_type {};
template <class T>
struct IsContainer<std::vector<T>> : std::true_type {};
template <class T>
struct IsContainer<std::map<std::string, T>> : std::true_type {};

template <class D>
struct IsEmbedded : std::false_type {};
template <class R, class E>
struct IsEmbedded<Embedded<R, E>> : std::true_type {};

template <class I>
concept Integer = std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char> &&
                  !std::is_same_v<I, wchar_t> && !std::is_same_v<I, char8_t> &&
                  !std::is_same_v<I, char16_t> && !std::is_same_v<I, char32_t>;

}  // namespace detail

// A type that has a JSON form.
template <class M>
concept Codable = requires {
  detail::Codec<M>::Name();
};

template <class R, class M, class Rule = Always>
constexpr Field<R, M, Rule> F(std::string_view key, M R::*member, Rule = {},
                              std::string_view tag = {}) {
  static_assert(Codable<M>, "json: this member's type has no JSON form");
  static_assert(std::is_same_v<Rule, Always> || std::is_same_v<Rule, OmitEmpty> ||
                    std::is_same_v<Rule, OmitAbsent>,
                "json: the write rule is kAlways, kOmitEmpty or kOmitAbsent");
  static_assert(
      !std::is_same_v<Rule, OmitEmpty> || requires(const M& m) { detail::Codec<M>::Empty(m); },
      "json: kOmitEmpty needs a member that can be empty (a record never is)");
  static_assert(!std::is_same_v<Rule, OmitAbsent> || detail::IsOptional<M>::value,
                "json: kOmitAbsent is for std::optional members");
  return {key, member, tag};
}

template <class R, class E>
constexpr Embedded<R, E> Embed(E R::*member) {
  static_assert(detail::HasFields<E>, "json: only records can be embedded");
  return {member};
}

// What ForEachField tells about a member.
struct FieldInfo {
  std::string_view key;
  std::string_view tag;
};

// Calls fn(FieldInfo, const Member&) for every member of `record` in table
// order, embedded records' members in their place.
template <class T, class Fn>
void ForEachField(const T& record, Fn&& fn);

// Fills `out` from `v` (moving its texts and values out of it) or from a
// copy of `v`. Null leaves `out` unchanged. On a JsonTypeError `out` may be
// partly filled.
template <Codable T>
Err FromValue(Value&& v, T& out);
template <Codable T>
Err FromValue(const Value& v, T& out);

// Parses `text` (see Parse) and fills `out`; on a parse error `out` is
// unchanged.
template <Codable T>
Err DecodeInto(std::string_view text, T& out);

// Reads one JSON value from `in` as it arrives (see ParseFirst) and fills
// `out`: an object or array straight from the text where it can (see
// Reader), through its tree otherwise, with the same outcome either way.
template <Codable T>
Err DecodeInto(std::istream& in, T& out);

// A new T from `text`; null gives the default T.
template <Codable T>
Result<T> Decode(std::string_view text);

// The JSON value of `v`; fails only when memory runs out.
template <Codable T>
Result<Value> ToValue(const T& v);

// The JSON text of `v` (see Dump for `indent`); fails only when memory runs
// out.
template <Codable T>
Result<std::string> Encode(const T& v, int indent = -1);
template <Codable T>
Result<std::string> Encode(const T& v, const DumpOptions& opt);

// ---------------------------------------------------------------------------
// Implementation.

namespace detail {

template <>
struct Codec<std::string> {
  static std::string Name() { return "string"; }
  static bool Read(Value& v, std::string& out, Failure& f) {
    auto* s = v.get_ptr<Value::string_t*>();
    if (s == nullptr) return f.Mismatch(v, Name());
    if (!f.Charge(HeapCost(s->size()))) return false;
    out = std::move(*s);
    return true;
  }
  static bool Take(Reader& r, std::string& out) {
    return r.String(out) && r.Charge(HeapCost(out.size()));
  }
  static void Write(const std::string& in, Value& out) { out = in; }
  static bool Empty(const std::string& in) { return in.empty(); }
};

template <>
struct Codec<bool> {
  static std::string Name() { return "bool"; }
  static bool Read(Value& v, bool& out, Failure& f) {
    auto* b = v.get_ptr<const Value::boolean_t*>();
    if (b == nullptr) return f.Mismatch(v, Name());
    out = *b;
    return true;
  }
  static bool Take(Reader& r, bool& out) {
    int c = r.Peek();
    if (c != 't' && c != 'f') return false;
    out = c == 't';
    return r.Literal(out ? "true" : "false");
  }
  static void Write(bool in, Value& out) { out = in; }
  static bool Empty(bool in) { return !in; }
};

template <Integer I>
struct Codec<I> {
  static std::string Name() {
    return (std::is_signed_v<I> ? "int" : "uint") + std::to_string(sizeof(I) * 8);
  }
  static bool Read(Value& v, I& out, Failure& f) {
    if (auto* u = v.get_ptr<const Value::number_unsigned_t*>()) {
      if (!std::in_range<I>(*u)) return f.Mismatch(v, Name());
      out = static_cast<I>(*u);
      return true;
    }
    if (auto* s = v.get_ptr<const Value::number_integer_t*>()) {
      if (!std::in_range<I>(*s)) return f.Mismatch(v, Name());
      out = static_cast<I>(*s);
      return true;
    }
    return f.Mismatch(v, Name());  // floats too: 1.0 is not an integer on the wire
  }
  static bool Take(Reader& r, I& out) {
    Reader::Number n;
    if (!r.Num(n)) return false;
    if (n.kind == Reader::Number::kUnsigned && std::in_range<I>(n.u)) {
      out = static_cast<I>(n.u);
    } else if (n.kind == Reader::Number::kInteger && std::in_range<I>(n.i)) {
      out = static_cast<I>(n.i);
    } else {
      return false;
    }
    return true;
  }
  static void Write(I in, Value& out) { out = in; }
  static bool Empty(I in) { return in == 0; }
};

template <>
struct Codec<double> {
  static std::string Name() { return "float64"; }
  static bool Read(Value& v, double& out, Failure& f) {
    if (auto* d = v.get_ptr<const Value::number_float_t*>()) {
      out = *d;
    } else if (auto* u = v.get_ptr<const Value::number_unsigned_t*>()) {
      out = static_cast<double>(*u);
    } else if (auto* s = v.get_ptr<const Value::number_integer_t*>()) {
      out = static_cast<double>(*s);
    } else {
      return f.Mismatch(v, Name());
    }
    return true;
  }
  static bool Take(Reader& r, double& out) {
    Reader::Number n;
    if (!r.Num(n)) return false;
    out = n.kind == Reader::Number::kFloat      ? n.d
          : n.kind == Reader::Number::kUnsigned ? static_cast<double>(n.u)
                                                : static_cast<double>(n.i);
    return true;
  }
  static void Write(double in, Value& out) { out = in; }
  static bool Empty(double in) { return in == 0; }
};

template <>
struct Codec<Time> {
  static std::string Name() { return "time"; }
  static bool Read(Value& v, Time& out, Failure& f) {
    auto* s = v.get_ptr<const Value::string_t*>();
    if (s == nullptr) return f.Mismatch(v, Name());
    Result<Time> t = Time::Parse(*s);
    if (!t) return f.BadTime(*s);
    out = *t;
    return true;
  }
  static bool Take(Reader& r, Time& out) {
    if (!r.String(r.scratch)) return false;
    Result<Time> t = Time::Parse(r.scratch);
    if (!t) return false;
    out = *t;
    return true;
  }
  static void Write(const Time& in, Value& out) { out = in.Format(); }
  static bool Empty(const Time& in) { return in.IsZero(); }
};

template <>
struct Codec<Value> {
  static std::string Name() { return "any"; }
  static bool Read(Value& v, Value& out, Failure&) {
    out = std::move(v);
    return true;
  }
  static bool Take(Reader& r, Value& out) { return r.Tree(out); }
  static void Write(const Value& in, Value& out) { out = in; }
  static bool Empty(const Value& in) { return in.is_null(); }
};

template <Codable T>
struct Codec<std::vector<T>> {
  static std::string Name() { return "[]" + Codec<T>::Name(); }
  static bool Read(Value& v, std::vector<T>& out, Failure& f) {
    auto* a = v.get_ptr<Value::array_t*>();
    if (a == nullptr) return f.Mismatch(v, Name());
    if (!f.Charge(a->size() * kElementCost<T>)) return false;
    out.clear();
    out.reserve(a->size());
    for (size_t i = 0; i < a->size(); ++i) {
      Value& e = (*a)[i];
      if constexpr (std::is_same_v<T, bool>) {  // no references into vector<bool>
        bool b = false;
        if (!e.is_null() && !Codec<bool>::Read(e, b, f)) return f.Index(i), false;
        out.push_back(b);
      } else {
        T& slot = out.emplace_back();
        if (!e.is_null() && !Codec<T>::Read(e, slot, f)) return f.Index(i), false;
      }
    }
    return true;
  }
  static bool Take(Reader& r, std::vector<T>& out) {
    if (!r.BeginArray()) return false;
    out.clear();
    for (;;) {
      bool done = false;
      if (!r.NextElement(done)) return false;
      if (done) return true;
      if (!r.Charge(kElementCost<T>)) return false;
      if constexpr (std::is_same_v<T, bool>) {
        bool b = false;
        if (!TakeOrNull(r, b)) return false;
        out.push_back(b);
      } else {
        if (!TakeOrNull(r, out.emplace_back())) return false;
      }
    }
  }
  static void Write(const std::vector<T>& in, Value& out) {
    out = Value::array();
    auto& a = out.get_ref<Value::array_t&>();
    a.reserve(in.size());
    for (const auto& e : in) Codec<T>::Write(e, a.emplace_back());
  }
  static bool Empty(const std::vector<T>& in) { return in.empty(); }
};

template <Codable T>
struct Codec<std::map<std::string, T>> {
  static std::string Name() { return "map[string]" + Codec<T>::Name(); }
  static bool Read(Value& v, std::map<std::string, T>& out, Failure& f) {
    auto* o = v.get_ptr<Value::object_t*>();
    if (o == nullptr) return f.Mismatch(v, Name());
    out.clear();
    for (auto& [key, e] : *o) {
      if (!f.Charge(kEntryCost<T> + HeapCost(key.size()))) return false;
      T item{};
      if (!e.is_null() && !Codec<T>::Read(e, item, f)) return f.Key(key), false;
      out.insert_or_assign(key, std::move(item));
    }
    return true;
  }
  static bool Take(Reader& r, std::map<std::string, T>& out) {
    if (!r.BeginObject()) return false;
    out.clear();
    for (;;) {
      std::string_view key;
      bool done = false;
      if (!r.NextKey(key, done)) return false;
      if (done) return true;
      if (!r.Charge(kEntryCost<T> + HeapCost(key.size()))) return false;
      std::string k(key);
      T item{};
      if (!TakeOrNull(r, item)) return false;
      out.insert_or_assign(std::move(k), std::move(item));
    }
  }
  static void Write(const std::map<std::string, T>& in, Value& out) {
    out = Value::object();
    auto& o = out.get_ref<Value::object_t&>();
    o.reserve(in.size());
    for (const auto& [key, e] : in) {
      o.emplace_back(key, Value());
      Codec<T>::Write(e, o.back().second);
    }
  }
  static bool Empty(const std::map<std::string, T>& in) { return in.empty(); }
};

template <Codable T>
struct Codec<std::optional<T>> {
  static std::string Name() { return Codec<T>::Name(); }
  static bool Read(Value& v, std::optional<T>& out, Failure& f) {
    if (!out) out.emplace();
    return Codec<T>::Read(v, *out, f);
  }
  static bool Take(Reader& r, std::optional<T>& out) {
    if (!out) out.emplace();
    return TakeValue(r, *out);
  }
  static void Write(const std::optional<T>& in, Value& out) {
    if (in) {
      Codec<T>::Write(*in, out);
    } else {
      out = nullptr;
    }
  }
  static bool Empty(const std::optional<T>& in) {
    if constexpr (IsContainer<T>::value) {
      return !in || in->empty();
    } else {
      return !in;
    }
  }
};

// The member count of T with embedded records' members counted in place.
template <class T>
constexpr size_t FlatCount();

template <class D>
constexpr size_t FlatCountOf() {
  if constexpr (IsEmbedded<D>::value) {
    return FlatCount<typename D::Record>();
  } else {
    return 1;
  }
}

template <class T>
constexpr size_t FlatCount() {
  using Desc = std::remove_cvref_t<decltype(kFields<T>)>;
  return []<size_t... I>(std::index_sequence<I...>) {
    return (size_t{0} + ... + FlatCountOf<std::tuple_element_t<I, Desc>>());
  }
  (std::make_index_sequence<std::tuple_size_v<Desc>>{});
}

template <class T>
void WriteFields(const T& rec, Value::object_t& obj);

template <class T, class R, class M, class Rule>
void WriteOne(const T& rec, const Field<R, M, Rule>& d, Value::object_t& obj) {
  const M& m = rec.*d.member;
  if constexpr (std::is_same_v<Rule, OmitEmpty>) {
    if (Codec<M>::Empty(m)) return;
  } else if constexpr (std::is_same_v<Rule, OmitAbsent>) {
    if (!m) return;
  }
  obj.emplace_back(std::string(d.key), Value());
  Codec<M>::Write(m, obj.back().second);
}

template <class T, class R, class E>
void WriteOne(const T& rec, const Embedded<R, E>& d, Value::object_t& obj) {
  WriteFields(rec.*d.member, obj);
}

template <class T>
void WriteFields(const T& rec, Value::object_t& obj) {
  std::apply([&](const auto&... d) { (WriteOne(rec, d, obj), ...); }, kFields<T>);
}

enum class Hit : uint8_t { kNone, kOk, kFailed };

// The read side of a record: its own keys in a flat array searched from
// where the previous key matched (peers mostly send keys in table order, so
// a lookup is usually one comparison), then its embedded records.
template <class T>
struct Table {
  using Desc = std::remove_cvref_t<decltype(kFields<T>)>;
  static constexpr size_t kCount = std::tuple_size_v<Desc>;

  template <size_t I>
  static constexpr bool kIsEmbed = IsEmbedded<std::tuple_element_t<I, Desc>>::value;

  struct Entry {
    std::string_view key;
    bool (*read)(Value&, T&, Failure&) = nullptr;
    bool (*take)(Reader&, T&) = nullptr;
    size_t flat = 0;  // the member's place in FlatCount's order
  };
  // An embedded record's dispatch, from a tree and from the text.
  struct Delegate {
    Hit (*read)(std::string_view, Value&, T&, Failure&);
    Hit (*take)(std::string_view, Reader&, T&, bool*);
  };

  template <size_t I>
  static bool ReadAt(Value& v, T& rec, Failure& f) {
    constexpr const auto& d = std::get<I>(kFields<T>);
    using M = typename std::remove_cvref_t<decltype(d)>::Member;
    if (v.is_null()) return true;
    if (Codec<M>::Read(v, rec.*d.member, f)) return true;
    f.Key(d.key);
    return false;
  }

  template <size_t I>
  static bool TakeAt(Reader& r, T& rec) {
    return TakeOrNull(r, rec.*std::get<I>(kFields<T>).member);
  }

  // Where member I starts in FlatCount's order.
  template <size_t I>
  static constexpr size_t kFlatAt = []<size_t... J>(std::index_sequence<J...>) {
    return (size_t{0} + ... + FlatCountOf<std::tuple_element_t<J, Desc>>());
  }
  (std::make_index_sequence<I>{});

  template <size_t I>
  static Hit TakeDelegateAt(std::string_view key, Reader& r, T& rec, bool* seen) {
    constexpr const auto& d = std::get<I>(kFields<T>);
    using E = typename std::remove_cvref_t<decltype(d)>::Record;
    size_t hint = 0;
    return Table<E>::TakeKey(key, r, rec.*d.member, seen + kFlatAt<I>, hint);
  }

  template <size_t I>
  static Hit DelegateAt(std::string_view key, Value& v, T& rec, Failure& f) {
    constexpr const auto& d = std::get<I>(kFields<T>);
    using E = typename std::remove_cvref_t<decltype(d)>::Record;
    size_t hint = 0;
    return Table<E>::Dispatch(key, v, rec.*d.member, f, hint);
  }

  static constexpr size_t kEmbedCount = []<size_t... I>(std::index_sequence<I...>) {
    return (size_t{0} + ... + size_t{kIsEmbed<I>});
  }
  (std::make_index_sequence<kCount>{});

  static constexpr auto kEntries = []<size_t... I>(std::index_sequence<I...>) {
    std::array<Entry, kCount - kEmbedCount> out{};
    size_t n = 0;
    (
        [&] {
          if constexpr (!kIsEmbed<I>) {
            out[n++] = Entry{std::get<I>(kFields<T>).key, &ReadAt<I>, &TakeAt<I>, kFlatAt<I>};
          }
        }(),
        ...);
    return out;
  }
  (std::make_index_sequence<kCount>{});

  static constexpr auto kDelegates = []<size_t... I>(std::index_sequence<I...>) {
    std::array<Delegate, kEmbedCount> out{};
    size_t n = 0;
    (
        [&] {
          if constexpr (kIsEmbed<I>) out[n++] = {&DelegateAt<I>, &TakeDelegateAt<I>};
        }(),
        ...);
    return out;
  }
  (std::make_index_sequence<kCount>{});

  // The own member of `key`, searched from `hint`, which moves past it.
  static const Entry* Find(std::string_view key, size_t& hint) {
    constexpr size_t n = kEntries.size();
    for (size_t i = 0; i < n; ++i) {
      size_t j = hint + i;
      if (j >= n) j -= n;
      if (kEntries[j].key == key) {
        hint = j + 1 == n ? 0 : j + 1;
        return &kEntries[j];
      }
    }
    return nullptr;
  }

  // Dispatch for straight reading. `seen` marks the members read so far: a
  // key repeated gives up, as its tree keeps only the last value.
  static Hit TakeKey(std::string_view key, Reader& r, T& rec, bool* seen, size_t& hint) {
    if (const Entry* e = Find(key, hint)) {
      if (seen[e->flat]) return Hit::kFailed;
      seen[e->flat] = true;
      return e->take(r, rec) ? Hit::kOk : Hit::kFailed;
    }
    for (const Delegate& d : kDelegates) {
      if (Hit h = d.take(key, r, rec, seen); h != Hit::kNone) return h;
    }
    return Hit::kNone;
  }

  static bool Take(Reader& r, T& rec) {
    if (!r.BeginObject()) return false;
    std::array<bool, FlatCount<T>() + 1> seen{};
    size_t hint = 0;
    for (;;) {
      std::string_view key;
      bool done = false;
      if (!r.NextKey(key, done)) return false;
      if (done) return true;
      Hit h = TakeKey(key, r, rec, seen.data(), hint);
      if (h == Hit::kFailed || (h == Hit::kNone && !r.Skip())) return false;
    }
  }

  static Hit Dispatch(std::string_view key, Value& v, T& rec, Failure& f, size_t& hint) {
    if (const Entry* e = Find(key, hint)) return e->read(v, rec, f) ? Hit::kOk : Hit::kFailed;
    for (const Delegate& d : kDelegates) {
      if (Hit h = d.read(key, v, rec, f); h != Hit::kNone) return h;
    }
    return Hit::kNone;
  }

  static bool Read(Value& v, T& rec, Failure& f) {
    auto* o = v.get_ptr<Value::object_t*>();
    if (o == nullptr) return f.Mismatch(v, "object");
    size_t hint = 0;
    for (auto& [key, member] : *o) {
      if (Dispatch(key, member, rec, f, hint) == Hit::kFailed) return false;
    }
    return true;
  }
};

template <HasFields T>
struct Codec<T> {
  static std::string Name() { return "object"; }
  static bool Read(Value& v, T& out, Failure& f) { return Table<T>::Read(v, out, f); }
  static bool Take(Reader& r, T& out) { return Table<T>::Take(r, out); }
  static void Write(const T& in, Value& out) {
    out = Value::object();
    auto& o = out.get_ref<Value::object_t&>();
    o.reserve(FlatCount<T>());
    WriteFields(in, o);
  }
};

template <class M>
bool TakeValue(Reader& r, M& out) {
  if constexpr (requires { Codec<M>::Take(r, out); }) {
    return Codec<M>::Take(r, out);
  } else {  // a form of its own elsewhere: read from its tree
    Value v;
    Failure f;
    return r.Tree(v) && Codec<M>::Read(v, out, f);
  }
}

// ParseFirstStraight's reader of a whole T: arrays and objects only, as a
// bare number at the top would read one byte past its end.
template <class T>
bool TakeTop(Reader& r, void* out) {
  int c = r.Peek();
  if ((c == '{' || c == '[') && TakeValue(r, *static_cast<T*>(out))) return true;
  *static_cast<T*>(out) = T{};  // freed before the tree is built
  return false;
}

template <class T, class Fn, class R, class M, class Rule>
void VisitOne(const T& rec, const Field<R, M, Rule>& d, Fn& fn) {
  fn(FieldInfo{d.key, d.tag}, rec.*d.member);
}

template <class T, class Fn, class R, class E>
void VisitOne(const T& rec, const Embedded<R, E>& d, Fn& fn) {
  ForEachField(rec.*d.member, fn);
}

}  // namespace detail

template <class T, class Fn>
void ForEachField(const T& record, Fn&& fn) {
  std::apply([&](const auto&... d) { (detail::VisitOne(record, d, fn), ...); }, detail::kFields<T>);
}

template <Codable T>
Err FromValue(Value&& v, T& out) {
  try {
    if (v.is_null()) return nullptr;
    detail::Failure f;
    if (detail::Codec<T>::Read(v, out, f)) return nullptr;
    return f.ToError();
  } catch (...) {
    return detail::CaughtError();
  }
}

template <Codable T>
Err FromValue(const Value& v, T& out) {
  try {
    Value copy = v;
    return FromValue(std::move(copy), out);
  } catch (...) {
    return detail::CaughtError();
  }
}

template <Codable T>
Err DecodeInto(std::string_view text, T& out) {
  Result<Value> v = Parse(text);
  if (!v) return v.error();
  return FromValue(std::move(*v), out);
}

template <Codable T>
Err DecodeInto(std::istream& in, T& out) {
  if constexpr (std::is_copy_constructible_v<T>) {
    // Straight from the text when it can be; into a copy, so that giving up
    // half-way leaves `out` to the tree as it was.
    try {
      T fresh(out);
      Value tree;
      Result<bool> took = ParseFirstStraight(in, &detail::TakeTop<T>, &fresh, tree);
      if (!took) return took.error();
      if (*took) {
        out = std::move(fresh);
        return nullptr;
      }
      return FromValue(std::move(tree), out);
    } catch (...) {
      return detail::CaughtError();
    }
  } else {
    Result<Value> v = ParseFirst(in);
    if (!v) return v.error();
    return FromValue(std::move(*v), out);
  }
}

template <Codable T>
Result<T> Decode(std::string_view text) {
  T out{};
  if (Err e = DecodeInto(text, out)) return Fail(std::move(e));
  return out;
}

template <Codable T>
Result<Value> ToValue(const T& v) {
  try {
    Value out;
    detail::Codec<T>::Write(v, out);
    return out;
  } catch (...) {
    return Fail(detail::CaughtError());
  }
}

template <Codable T>
Result<std::string> Encode(const T& v, const DumpOptions& opt) {
  Result<Value> value = ToValue(v);
  if (!value) return Fail(value.error());
  return Dump(*value, opt);
}

template <Codable T>
Result<std::string> Encode(const T& v, int indent) {
  return Encode(v, DumpOptions{.indent = indent});
}

}  // namespace vurn::json
