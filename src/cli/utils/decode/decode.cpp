/*
 * Turns a record's field table into values: each field's annotation is read into a Spec, which
 * sends it to the positional reader, the separator reader or the plain flag reader, and the result
 * is written through an untyped pointer. The field's Kind is the only guide to what that pointer
 * refers to, so every cast here depends on the two agreeing. CheckField walks the same grammar
 * with no command line, and its rules must change together with those of the decoding path. Apart
 * from this, a lock-free linked list collects record types at start-up, and Records and FindRecord
 * read it later.
 */
#include "cli/utils/decode/decode.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <typeindex>

#include "ctype/number.h"
#include "errors/errors.h"
#include "http/mask.h"
#include "http/redact.h"

namespace vurn::decode {
namespace {

using errors::Wrap;
using errors::Wrapf;

// The two characters are equal for quotes, so Split has to step past an opener before it looks for
// the closer.
struct Block {
  char open;
  char close;
};
constexpr Block kBlocks[] = {{'[', ']'}, {'"', '"'}, {'\'', '\''}, {'(', ')'}};

// Fixed in length, so the debug entry does not tell how long the secret is.
constexpr std::string_view kMask = "******";

// Cuts at every `sep`, empty pieces kept; an empty text is one empty piece.
std::vector<std::string> PlainSplit(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  // Runs one step past the last character so that the final piece is pushed by the same branch:
  // "a,,b" gives "a", "" and "b".
  for (size_t i = 0; i <= text.size(); ++i) {
    // The end test must come first, as it keeps text[i] from being read past the view.
    if (i == text.size() || text[i] == sep) {
      out.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// An annotation read into its parts.
struct Spec {
  bool skip = false;
  std::string name;
  // False leaves word and arg empty, and the field is then read as a plain flag.
  bool has_method = false;
  std::string word;  // "@args", "@split" or another word
  std::string arg;   // quotes trimmed
  // The comma-separated parts after the first, untrimmed.
  std::vector<std::string> extra;
};

// Splits at commas first, then cuts the first part at '@' and at the first ':' after it.
// "ak@split:',',required" gives name "ak", word "@split", arg "," and extra {"required"}.
Result<Spec> ReadAnnotation(const FieldRef& f) {
  Spec spec;
  if (f.cli == "-") {
    spec.skip = true;
    return spec;
  }
  // The block-aware Split is needed here: a plain cut would break the quoted comma of "@split:','"
  // in two.
  auto parts = Split(f.cli, ",");
  if (!parts) return Fail(Wrap(parts.error(), "fail to decode args"));
  std::string_view first = parts->empty() ? std::string_view() : std::string_view((*parts)[0]);
  size_t at = first.find('@');
  spec.name = std::string(first.substr(0, at));
  // Needs at least one character after the '@'; a bare "@" at the end leaves the field a plain
  // flag.
  if (at != std::string_view::npos && first.size() - at > 1) {
    std::string_view method = first.substr(at);
    size_t colon = method.find(':');
    spec.has_method = true;
    spec.word = std::string(method.substr(0, colon));
    if (colon != std::string_view::npos) {
      std::string_view arg = method.substr(colon + 1);
      while (!arg.empty() && arg.front() == '\'') arg.remove_prefix(1);
      while (!arg.empty() && arg.back() == '\'') arg.remove_suffix(1);
      spec.arg = std::string(arg);
    }
  }
  // Methods without a name get one too, since "@split" reads its flag by it and "required" looks
  // it up.
  if (spec.name.empty()) spec.name = toArgName(f.name);
  if (parts->size() > 1) spec.extra.assign(parts->begin() + 1, parts->end());
  return spec;
}

// A new optional kind has to be added here, in Inner and in Emplace alike.
bool IsOptional(Kind k) {
  return k == Kind::kOptText || k == Kind::kOptBool || k == Kind::kOptInt || k == Kind::kOptFloat;
}

// Kinds that are not optional come back unchanged, so CheckField can call this on any field.
Kind Inner(Kind k) {
  switch (k) {
    case Kind::kOptText:
      return Kind::kText;
    case Kind::kOptBool:
      return Kind::kBool;
    case Kind::kOptInt:
      return Kind::kInt;
    case Kind::kOptFloat:
      return Kind::kFloat;
    default:
      return k;
  }
}

// Gives an optional field a fresh zero value; returns where it lives.
void* Emplace(Kind k, void* target) {
  // The returned address is that of the contained value, so the caller must switch to Inner(kind)
  // at the same time; with the old kind the next cast would be to the wrong type.
  switch (k) {
    case Kind::kOptText:
      return &static_cast<std::optional<std::string>*>(target)->emplace();
    case Kind::kOptBool:
      return &static_cast<std::optional<bool>*>(target)->emplace();
    case Kind::kOptInt:
      return &static_cast<std::optional<int64_t>*>(target)->emplace();
    case Kind::kOptFloat:
      return &static_cast<std::optional<double>*>(target)->emplace();
    default:
      return target;
  }
}

const char* KindName(Kind k) {
  switch (k) {
    case Kind::kText:
      return "string";
    case Kind::kBool:
      return "bool";
    case Kind::kInt:
      return "int64";
    case Kind::kFloat:
      return "float64";
    case Kind::kDuration:
      return "duration";
    case Kind::kTime:
      return "time";
    case Kind::kList:
      return "list";
    case Kind::kTextMap:
      return "map of string";
    case Kind::kIntMap:
      return "map of int64";
    case Kind::kOptText:
      return "optional string";
    case Kind::kOptBool:
      return "optional bool";
    case Kind::kOptInt:
      return "optional int64";
    case Kind::kOptFloat:
      return "optional float64";
  }
  return "unknown";
}

Err WrongKindForArgs() { return Wrap(errors::ErrCliSpecNotSupported, "fail to parse args"); }

// --- "@args" ---------------------------------------------------------------

Err AssignText(Kind kind, void* target, const std::string& value) {
  if (kind != Kind::kText) return WrongKindForArgs();
  *static_cast<std::string*>(target) = value;
  return nullptr;
}

// Reads `s` from left to right as digits and operators over a working list that starts as the
// arguments; each separator replaces the list by the pieces of the chosen entry. With "0[=:]1" and
// the argument "k=v", 0 picks "k=v", the set cuts it into "k" and "v", and 1 stores "v".
Err methodParseArgs(const std::vector<std::string>& args, std::string_view s, Kind kind,
                    void* target) {
  // A bare "@args" takes all the arguments: a list field is then present even when there are none,
  // and a text field gets them joined by blanks.
  if (s.empty()) {
    if (kind == Kind::kList) {
      *static_cast<List*>(target) = args;
      return nullptr;
    }
    if (kind == Kind::kText) {
      std::string joined;
      for (size_t i = 0; i < args.size(); ++i) {
        if (i) joined += ' ';
        joined += args[i];
      }
      *static_cast<std::string*>(target) = joined;
      return nullptr;
    }
    return WrongKindForArgs();
  }
  // A copy, because the chain overwrites the list at each separator.
  std::vector<std::string> a = args;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] < '0' || s[i] > '9') {
      return Wrapf(errors::ErrBadCliArgsSpec, "fail to parse args: {}", s.substr(i));
    }
    // An index is a single digit, 0 to 9; a second digit straight after it would be taken as a
    // separator character.
    size_t d = static_cast<size_t>(s[i] - '0');
    ++i;
    if (d >= a.size()) {
      // A missing entry is accepted only if '?' or '*' follows directly, and the field then keeps
      // its value. "0/1?" on "x" cuts to the single piece "x", finds no entry 1 and ends here
      // without error, whereas "0/1" fails.
      if (i < s.size() && (s[i] == '?' || s[i] == '*')) return nullptr;
      return Wrap(errors::ErrTooFewArguments, "");
    }
    if (i == s.size()) return AssignText(kind, target, a[d]);
    char c = s[i];
    if (c == '?') {
      if (Err e = AssignText(kind, target, a[d])) return e;
      ++i;
    } else if (c == '*' || c == '+') {
      // The rest of the list is consumed, so nothing may follow in the chain.
      if (i + 1 != s.size()) return Wrap(errors::ErrBadCliArgsSpec, "fail to parse args");
      // Tested only once the entry is known to exist, so too few arguments are reported ahead of a
      // wrong kind.
      if (kind != Kind::kList) return WrongKindForArgs();
      *static_cast<List*>(target) = std::vector<std::string>(a.begin() + d, a.end());
      return nullptr;
    } else if (c == '[') {
      // Looks for ']' from the character after '[', so the set cannot contain a ']' itself.
      size_t close = s.find(']', i + 1);
      if (close == std::string_view::npos) {
        return Wrap(errors::ErrBadCliArgsSpec, "fail to parse args");
      }
      std::string_view set = s.substr(i + 1, close - i - 1);
      std::string piece = a[d];
      // The order of the set decides, not the position in the text: "[=:]" on "a:b=c" cuts at '='
      // and gives "a:b" and "c".
      auto hit = std::find_if(set.begin(), set.end(),
                              [&](char ch) { return piece.find(ch) != std::string::npos; });
      // With no separator present the piece stays whole as entry 0, so a following "1?" is simply
      // missing and a following "1" is an error.
      a = hit == set.end() ? std::vector<std::string>{piece} : PlainSplit(piece, *hit);
      i = close + 1;
    } else {
      // A separator needs an index after it to pick one of the pieces, so "0/" is refused.
      if (i + 1 == s.size()) return Wrapf(errors::ErrBadCliArgsSpec, "fail to parse args {}", c);
      // The pieces are complete before the assignment replaces the list, so the view into a[d] is
      // still valid while it is being cut.
      a = PlainSplit(a[d], c);
      ++i;
    }
  }
  return nullptr;
}

// The grammar of an "@args" chain and the kinds its forms need, without
// arguments: what methodParseArgs can only find once enough are given.
Err CheckArgsChain(std::string_view s, Kind kind) {
  // Follows methodParseArgs branch by branch, without looking up any entry; a form added to one
  // has to be added to the other.
  if (s.empty()) return kind == Kind::kList || kind == Kind::kText ? nullptr : WrongKindForArgs();
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] < '0' || s[i] > '9') {
      return Wrapf(errors::ErrBadCliArgsSpec, "fail to parse args: {}", s.substr(i));
    }
    ++i;
    if (i == s.size()) return kind == Kind::kText ? nullptr : WrongKindForArgs();
    char c = s[i];
    if (c == '?') {
      if (kind != Kind::kText) return WrongKindForArgs();
      ++i;
    } else if (c == '*' || c == '+') {
      if (i + 1 != s.size()) return Wrap(errors::ErrBadCliArgsSpec, "fail to parse args");
      return kind == Kind::kList ? nullptr : WrongKindForArgs();
    } else if (c == '[') {
      size_t close = s.find(']', i + 1);
      if (close == std::string_view::npos) {
        return Wrap(errors::ErrBadCliArgsSpec, "fail to parse args");
      }
      i = close + 1;
    } else {
      if (i + 1 == s.size()) return Wrapf(errors::ErrBadCliArgsSpec, "fail to parse args {}", c);
      ++i;
    }
  }
  return nullptr;
}

// --- "@split" --------------------------------------------------------------

Err SplitKindError(Kind kind) {
  return Wrapf(errors::ErrValueTypeNotSupported, "type not supported: {}", static_cast<int>(kind));
}

// Shared by decoding and by CheckField, so both refuse the same declarations. One character goes
// with a list and two with a map: "=;" reads "a=1;b=2" as two entries.
Err CheckSplit(std::string_view p, Kind kind) {
  if (p.size() != 1 && p.size() != 2) {
    return Wrap(errors::ErrBadCliArgsSpec, "fail to decode separated args");
  }
  bool list = kind == Kind::kList;
  bool map = kind == Kind::kTextMap || kind == Kind::kIntMap;
  if ((p.size() == 1 && !list) || (p.size() == 2 && !map)) return SplitKindError(kind);
  return nullptr;
}

// A decimal integer with an optional sign.
Result<int64_t> Atoi(std::string_view text) {
  auto v = ctype::ParseInt64(text, {.plus = true, .range_first = true});
  if (v) return *v;
  // Overflow gets its own message, so that a well-formed but too large number is not called
  // invalid.
  if (v.error() == ctype::NumberError::kRange) {
    return Fail(MakeError(fmt::format("integer out of range '{}'", text)));
  }
  return Fail(MakeError(fmt::format("invalid integer '{}'", text)));
}

Err decodeSeparatedArgs(cli::Context& ctx, std::string_view name, std::string_view p, Kind kind,
                        void* target) {
  std::string text = ctx.String(name);
  // Leaves the field absent when the flag is neither set nor has a text. A flag explicitly set to
  // "" goes on and makes the list or map present and empty.
  if (!ctx.IsSet(name) && text.empty()) return nullptr;
  // Comes after the early return, so a faulty declaration shows up here only when there is
  // something to decode; CheckField finds it regardless.
  if (Err e = CheckSplit(p, kind)) return e;
  if (p.size() == 1) {
    std::vector<std::string> pieces;
    if (!text.empty()) {
      // A list is cut with blocks respected and quotes kept in the pieces: at ',' the text
      // "a,'b,c'" gives "a" and "'b,c'". The map entries below are cut at every separator, quoted
      // or not.
      auto cut = Split(text, p);
      if (!cut) return Wrap(cut.error(), "fail to split args");
      pieces = std::move(*cut);
    }
    *static_cast<List*>(target) = std::move(pieces);
    return nullptr;
  }
  char k = p[0];
  char entry_sep = p[1];
  // Entries are gathered in locals and moved into the field at the end, so a bad entry leaves the
  // field as it was.
  std::map<std::string, std::string> texts;
  std::map<std::string, int64_t> ints;
  if (!text.empty()) {
    for (const std::string& entry : PlainSplit(text, entry_sep)) {
      auto kv = PlainSplit(entry, k);
      // Exactly one key separator per entry: "a=b=c" gives three pieces and fails, and so does a
      // trailing entry separator, whose empty last entry gives just one.
      if (kv.size() != 2) return Wrap(errors::ErrParseArgs, "fail to parse key/value");
      if (kind == Kind::kIntMap) {
        auto v = Atoi(kv[1]);
        if (!v) return Wrap(v.error(), "fail to parse value of type int");
        // A repeated key keeps its last value, as in the text map below.
        ints[kv[0]] = *v;
      } else {
        texts[kv[0]] = kv[1];
      }
    }
  }
  if (kind == Kind::kIntMap) {
    *static_cast<IntMap*>(target) = std::move(ints);
  } else {
    *static_cast<TextMap*>(target) = std::move(texts);
  }
  return nullptr;
}

// --- flags -------------------------------------------------------------------

Err parseFlags(cli::Context& ctx, std::string_view name, Kind kind, void* target) {
  // A flag that the running command does not define is no error; the field keeps its value.
  if (!ctx.HasFlag(name)) return nullptr;
  switch (kind) {
    case Kind::kBool:
      *static_cast<bool*>(target) = ctx.Bool(name);
      return nullptr;
    case Kind::kInt:
      *static_cast<int64_t*>(target) = ctx.Int(name);
      return nullptr;
    case Kind::kFloat:
      *static_cast<double*>(target) = ctx.Float64(name);
      return nullptr;
    case Kind::kText:
      *static_cast<std::string*>(target) = ctx.String(name);
      return nullptr;
    case Kind::kDuration: {
      std::string text = ctx.String(name);
      // An empty text keeps the field's value instead of being handed to the parser; the time case
      // does the same.
      if (text.empty()) return nullptr;
      auto d = ParseDuration(text);
      if (!d) return Wrap(d.error(), "fail to parse time field");
      *static_cast<Duration*>(target) = *d;
      return nullptr;
    }
    case Kind::kTime: {
      std::string text = ctx.String(name);
      if (text.empty()) return nullptr;
      auto t = ParseTime(text);
      if (!t) return Wrap(t.error(), "fail to parse time field");
      *static_cast<Time*>(target) = *t;
      return nullptr;
    }
    case Kind::kList:
      // Tests IsSet, unlike the scalar kinds, so that a list whose flag was not given stays absent
      // rather than becoming present and empty.
      if (ctx.IsSet(name)) *static_cast<List*>(target) = ctx.StringSlice(name);
      return nullptr;
    default:
      // Reached by the two map kinds, which need "@split". Optional kinds do not get here, because
      // parseIntoField unwraps them first.
      return Wrapf(errors::ErrParseArgs, "Kind not supported: {} --- {}", name, KindName(kind));
  }
}

// Reads the annotation, unwraps an optional field, decodes by method or plain flag, and last of
// all applies the extra parts. A bad value is therefore reported before a missing required flag.
Err parseIntoField(cli::Context& ctx, const FieldRef& f) {
  auto spec = ReadAnnotation(f);
  if (!spec) return spec.error();
  if (spec->skip) return nullptr;
  Kind kind = f.kind;
  void* target = f.target;
  bool absent = false;
  if (IsOptional(kind)) {
    // The optional is given a value only when its flag is set; otherwise its old state stays, so a
    // flag's default does not make it present.
    if (ctx.IsSet(spec->name)) {
      target = Emplace(kind, target);
      kind = Inner(kind);
    } else {
      // Skips the decoding but not the extra parts below, so an optional field marked "required"
      // still fails when its flag is missing.
      absent = true;
    }
  }
  if (!absent) {
    if (spec->has_method) {
      Err e;
      if (spec->word == "@args") {
        e = methodParseArgs(ctx.Args(), spec->arg, kind, target);
      } else if (spec->word == "@split") {
        e = decodeSeparatedArgs(ctx, spec->name, spec->arg, kind, target);
      }
      if (e) return Wrap(e, "");
    } else if (Err e = parseFlags(ctx, spec->name, kind, target)) {
      return Wrap(e, f.cli.empty() ? "fail to parse into field" : "");
    }
  }
  for (const std::string& part : spec->extra) {
    // Compared exactly and without trimming: ",required" is accepted, ", required" is not.
    if (part != "required") return Wrap(errors::ErrCliSpecNotSupported, "fail to parse into field");
    if (!ctx.IsSet(spec->name)) {
      return Wrapf(errors::ErrTooFewArguments, "'{}' not specified", spec->name);
    }
  }
  return nullptr;
}

// Looks at the declaration alone and does not touch f.target, so no value is read or written.
Err CheckField(const FieldRef& f) {
  auto spec = ReadAnnotation(f);
  if (!spec) return spec.error();
  if (spec->skip) return nullptr;
  // Optional fields are checked as the kind they hold, which is what parseIntoField decodes them
  // as.
  Kind kind = Inner(f.kind);
  if (spec->has_method) {
    Err e;
    if (spec->word == "@args") {
      e = CheckArgsChain(spec->arg, kind);
    } else if (spec->word == "@split") {
      e = CheckSplit(spec->arg, kind);
    }
    // The plain-flag branch below names the kinds that parseFlags refuses in its default case; a
    // kind added to that switch belongs here as well.
    if (e) return Wrap(e, "");
  } else if (kind == Kind::kTextMap || kind == Kind::kIntMap) {
    return Wrap(
        Wrapf(errors::ErrParseArgs, "Kind not supported: {} --- {}", spec->name, KindName(kind)),
        f.cli.empty() ? "fail to parse into field" : "");
  }
  for (const std::string& part : spec->extra) {
    if (part != "required") return Wrap(errors::ErrCliSpecNotSupported, "fail to parse into field");
  }
  return nullptr;
}

// --- the debug entry -----------------------------------------------------------

std::string FormatTime(Time t) {
  // Rounds down rather than towards zero, so half a second before the epoch becomes -1 and not 0.
  time_t s =
      static_cast<time_t>(std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
  struct tm local {};
  // The reentrant form fills our own struct, where localtime would share one static buffer between
  // threads.
  localtime_r(&s, &local);
  char buf[64];
  // The result for a four-digit year has 24 characters, as in "2024-01-02T03:04:05+0000", well
  // within the buffer.
  size_t n = strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &local);
  return std::string(buf, n);
}

// Any text may be an address with a password or a signed query: the debug
// line shows it masked.
// A form or JSON text ("-d password=V") has its secret fields masked too.
std::string Shown(const std::string& text) { return http::MaskBody(http::RedactedArgument(text)); }
// Lets FormatMap call Shown on the values of either map type; numbers need no masking.
int64_t Shown(int64_t n) { return n; }

// An absent map prints "<nil>" and an empty one "map[]", which keeps the two apart in the log.
// Entries come in key order: "map[a:1 b:2]".
template <class M>
std::string FormatMap(const std::optional<M>& v) {
  if (!v) return "<nil>";
  std::vector<std::string> entries;
  for (const auto& [k, x] : *v) entries.push_back(fmt::format("{}:{}", k, Shown(x)));
  return fmt::format("map[{}]", fmt::join(entries, " "));
}

// `p` must point to an object of exactly the type that `kind` names, as nothing checks the casts.
// Optional kinds print "<nil>" or call this again with the contained value and its inner kind.
std::string FormatValue(Kind kind, const void* p) {
  switch (kind) {
    case Kind::kText:
      return Shown(*static_cast<const std::string*>(p));
    case Kind::kBool:
      return *static_cast<const bool*>(p) ? "true" : "false";
    case Kind::kInt:
      return std::to_string(*static_cast<const int64_t*>(p));
    case Kind::kFloat:
      return fmt::format("{}", *static_cast<const double*>(p));
    case Kind::kDuration:
      return FormatDuration(*static_cast<const Duration*>(p));
    case Kind::kTime:
      return FormatTime(*static_cast<const Time*>(p));
    case Kind::kList: {
      const auto& v = *static_cast<const List*>(p);
      if (!v) return "<nil>";
      std::vector<std::string> shown;
      // Each item is masked by itself before joining, so masking sees a whole argument and not the
      // joined line.
      for (const std::string& x : *v) shown.push_back(Shown(x));
      return fmt::format("[{}]", fmt::join(shown, " "));
    }
    case Kind::kTextMap:
      return FormatMap(*static_cast<const TextMap*>(p));
    case Kind::kIntMap:
      return FormatMap(*static_cast<const IntMap*>(p));
    case Kind::kOptText: {
      const auto& v = *static_cast<const std::optional<std::string>*>(p);
      return v ? FormatValue(Kind::kText, &*v) : "<nil>";
    }
    case Kind::kOptBool: {
      const auto& v = *static_cast<const std::optional<bool>*>(p);
      return v ? FormatValue(Kind::kBool, &*v) : "<nil>";
    }
    case Kind::kOptInt: {
      const auto& v = *static_cast<const std::optional<int64_t>*>(p);
      return v ? FormatValue(Kind::kInt, &*v) : "<nil>";
    }
    case Kind::kOptFloat: {
      const auto& v = *static_cast<const std::optional<double>*>(p);
      return v ? FormatValue(Kind::kFloat, &*v) : "<nil>";
    }
  }
  return "";
}

// --- the registry --------------------------------------------------------------

// Start-up code pushes every record here; names and order are worked out only
// when someone asks.
constinit std::atomic<detail::RecordOps*> g_records{nullptr};

std::string Demangle(const char* name) {
  int status = 0;
  // The demangler returns a buffer from malloc, so it has to be released with free and not delete.
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                             std::free);
  // Falls back to the raw type name when demangling fails, so a record always has a name to be
  // sorted by.
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

}  // namespace

// One pass with `open` as its only state: null outside a block, otherwise the block whose closer
// is awaited. Cutting "a,'b,c',d" at "," gives "a", "'b,c'" and "d".
Result<std::vector<std::string>> Split(std::string_view text, std::string_view sep) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  if (sep.empty()) sep = " ";
  const Block* open = nullptr;
  size_t start = 0;
  size_t pos = 0;
  // `pos` never passes the end, because each step is at most sep.size() long; the unsigned
  // subtraction therefore cannot wrap.
  while (text.size() - pos >= sep.size()) {
    if (!open) {
      // Openers are tested before the separator and count anywhere in a word, so "it's" opens a
      // block that is never closed and fails.
      for (const Block& b : kBlocks) {
        if (text[pos] == b.open) open = &b;
      }
      if (open) {
        // Steps over the opener; a quote would otherwise be taken as its own closer on the next
        // turn.
        ++pos;
      } else if (text.substr(pos, sep.size()) == sep) {
        pieces.emplace_back(text.substr(start, pos - start));
        pos += sep.size();
        start = pos;
      } else {
        ++pos;
      }
    } else {
      // Only the closer of the open block counts; other brackets and quotes inside it are plain
      // text.
      if (text[pos] == open->close) open = nullptr;
      ++pos;
    }
  }
  if (open) return Fail(Wrapf(errors::ErrBlockSeparatorNotBalanced, "bad args '{}'", text));
  // Pushed even when empty, so "a," gives "a" and "".
  pieces.emplace_back(text.substr(start));
  return pieces;
}

std::vector<std::string> splitAtCase(std::string_view name) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // Starts at 1, so a leading capital does not produce an empty first piece.
  for (size_t i = 1; i < name.size(); ++i) {
    if (name[i] >= 'A' && name[i] <= 'Z') {
      pieces.emplace_back(name.substr(start, i - start));
      start = i;
    }
  }
  if (!name.empty()) pieces.emplace_back(name.substr(start));
  return pieces;
}

std::string toArgName(std::string_view name) {
  std::string out;
  for (const std::string& piece : splitAtCase(name)) {
    if (!out.empty()) out += '-';
    // Only A to Z are changed, whatever the locale, which matches the test splitAtCase cuts by.
    for (char c : piece) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

bool IsSecretName(std::string_view name) {
  static constexpr std::string_view kSecretParts[] = {"password", "secret", "sk", "token"};
  for (const std::string& piece : splitAtCase(name)) {
    std::string lower;
    for (char c : piece) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (std::string_view s : kSecretParts) {
      // A whole piece must match: "DbPassword" gives "db" and "password" and is secret. A field
      // whose name does not split that way needs kSecret in its table entry.
      if (lower == s) return true;
    }
  }
  return false;
}

namespace detail {

Err DecodeFields(cli::Context& ctx, std::span<const FieldRef> fields) {
  for (const FieldRef& f : fields) {
    // Stops at once, with the fields before this one already written.
    if (Err e = parseIntoField(ctx, f)) return Wrap(e, "fail to parse args");
  }
  // The level is tested first, so the fields are not formatted when debug logging is off.
  if (logging::Default().Enabled(logging::Level::kDebug))
    logging::Default().Debug("decode procedure", {{"decoded", Describe(fields)}});
  return nullptr;
}

Err CheckFields(std::span<const FieldRef> fields) {
  for (const FieldRef& f : fields) {
    if (Err e = CheckField(f)) return Wrap(e, "fail to parse args");
  }
  return nullptr;
}

std::string Describe(std::span<const FieldRef> fields) {
  std::string out = "{";
  for (const FieldRef& f : fields) {
    // Anything beyond the opening brace means that a field has been written and a blank is due.
    if (out.size() > 1) out += ' ';
    out += f.name;
    out += ':';
    // A secret field is not formatted at all, so the mask appears even when it is empty or absent.
    out += f.secret || IsSecretName(f.name) ? std::string(kMask) : FormatValue(f.kind, f.target);
  }
  return out + "}";
}

std::vector<std::string> FlagNames(std::span<const FieldRef> fields) {
  std::vector<std::string> out;
  for (const FieldRef& f : fields) {
    auto spec = ReadAnnotation(f);
    // "@args" fields take their values by position, so the name ReadAnnotation gave them is not a
    // flag they read.
    if (!spec || spec->skip || spec->word == "@args") continue;
    out.push_back(spec->name);
  }
  return out;
}

// Pushes onto the front of the list without a lock or an allocation, as the link lives in `ops`
// itself. `ops` must outlive the list and be pushed only once; a second push would turn the list
// into a cycle.
void Register(RecordOps& ops) {
  RecordOps* head = g_records.load(std::memory_order_relaxed);
  do {
    // Set again on every turn, because a failed exchange loads the current head into `head`. The
    // release order on success pairs with the acquire loads of the readers, which then see this
    // link.
    ops.next = head;
  } while (!g_records.compare_exchange_weak(head, &ops, std::memory_order_release,
                                            std::memory_order_relaxed));
}

}  // namespace detail

namespace {

RecordInfo Info(const detail::RecordOps& ops) {
  // The values are given by position, so they must follow the member order of RecordInfo.
  return RecordInfo{Demangle(ops.type->name()),
                    std::type_index(*ops.type),
                    ops.check,
                    ops.decode,
                    ops.make,
                    ops.flags};
}

}  // namespace

std::vector<RecordInfo> Records() {
  std::map<std::type_index, const detail::RecordOps*> by_type;  // a type may link twice
  // emplace keeps the first entry found for a type and ignores later ones.
  for (const auto* ops = g_records.load(std::memory_order_acquire); ops; ops = ops->next)
    by_type.emplace(*ops->type, ops);
  std::vector<RecordInfo> out;
  for (const auto& [type, ops] : by_type) out.push_back(Info(*ops));
  // The map's order depends on the implementation, hence the sort by name; being stable, it leaves
  // records of equal name in the map's order.
  std::stable_sort(out.begin(), out.end(),
                   [](const RecordInfo& a, const RecordInfo& b) { return a.name < b.name; });
  return out;
}

// Walks the list directly, so only the matching record has its name demangled.
std::optional<RecordInfo> FindRecord(std::type_index type) {
  for (const auto* ops = g_records.load(std::memory_order_acquire); ops; ops = ops->next) {
    if (std::type_index(*ops->type) == type) return Info(*ops);
  }
  return std::nullopt;
}

}  // namespace vurn::decode
