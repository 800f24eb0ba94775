/*
 * Builds flag definitions, reads typed values from text and runs a command line level by level.
 * Run makes the root Context; RunLevel parses one level's options, then either descends into the
 * command named by the first positional word or runs the level's own action. Child contexts live
 * on RunLevel's stack and point to their parent, so a reference to one must not be kept after its
 * action returns. Given values are stored as text under the flag's address once Takes has accepted
 * them, and the typed getters convert that text on each read.
 */
#include "cli/parser/parser.h"

#include <cerrno>
#include <cstdlib>

#include "base/echo.h"
#include "ctype/ctype.h"

namespace vurn::cli {
namespace {

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// The record is filled through a non-const pointer and becomes const on return, so holders of the
// FlagPtr cannot alter it. source_aware stays false here.
FlagPtr MakeFlag(FlagKind kind, std::string name, std::string usage, std::string value,
                 bool hidden) {
  auto f = std::make_shared<Flag>();
  f->kind = kind;
  f->name = std::move(name);
  f->usage = std::move(usage);
  f->value = std::move(value);
  f->hidden = hidden;
  return f;
}

// Uses the same readers as the typed getters, so a text accepted here also converts when it is
// read back.
bool Takes(FlagKind kind, std::string_view text) {
  switch (kind) {
    case FlagKind::kBool:
      return ParseBool(text).has_value();
    case FlagKind::kInt:
      return ParseInt(text).has_value();
    case FlagKind::kFloat:
      return ParseFloat(text).has_value();
    case FlagKind::kString:
    case FlagKind::kStringSlice:
      return true;
  }
  return false;
}

}  // namespace

// Empty pieces are dropped: ", x,," gives just "x", and a name without any form gives an empty
// list.
std::vector<std::string> Flag::Names() const {
  std::vector<std::string> names;
  size_t from = 0;
  while (true) {
    size_t comma = name.find(',', from);
    // Without a further comma, npos - from still reaches past the end, so substr takes the rest of
    // the name.
    std::string part = Trim(std::string_view(name).substr(from, comma - from));
    if (!part.empty()) names.push_back(std::move(part));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return names;
}

std::string Flag::LongName() const {
  std::string best;
  for (auto& n : Names()) {
    if (n.size() > best.size()) best = n;
  }
  return best;
}

FlagPtr BoolFlag(std::string name, std::string usage, bool hidden) {
  return MakeFlag(FlagKind::kBool, std::move(name), std::move(usage), "", hidden);
}
FlagPtr StringFlag(std::string name, std::string usage, std::string value, bool hidden) {
  return MakeFlag(FlagKind::kString, std::move(name), std::move(usage), std::move(value), hidden);
}
FlagPtr IntFlag(std::string name, std::string usage, int64_t value, bool hidden) {
  return MakeFlag(FlagKind::kInt, std::move(name), std::move(usage), std::to_string(value), hidden);
}
FlagPtr FloatFlag(std::string name, std::string usage, std::string value, bool hidden) {
  return MakeFlag(FlagKind::kFloat, std::move(name), std::move(usage), std::move(value), hidden);
}
FlagPtr StringSliceFlag(std::string name, std::string usage, bool hidden) {
  return MakeFlag(FlagKind::kStringSlice, std::move(name), std::move(usage), "", hidden);
}

bool Command::HasName(std::string_view n) const {
  // The test for an empty short_name keeps an empty word from matching a command that has none.
  if (n == name || (!short_name.empty() && n == short_name)) return true;
  for (auto& a : aliases) {
    if (a == n) return true;
  }
  return false;
}

// Looks at direct subcommands only; if two share a name, the first declared wins. Gives null when
// none matches.
const Command* Command::Find(std::string_view word) const {
  for (auto& c : subcommands) {
    if (c->HasName(word)) return c.get();
  }
  return nullptr;
}

std::optional<bool> ParseBool(std::string_view t) {
  if (t == "1" || t == "t" || t == "T" || t == "true" || t == "TRUE" || t == "True") return true;
  if (t == "0" || t == "f" || t == "F" || t == "false" || t == "FALSE" || t == "False") {
    return false;
  }
  return std::nullopt;
}

// Strips the sign, then the base prefix, then gathers the magnitude unsigned. "-0x10" leaves the
// digits "10" in base 16, so 16, and returns -16.
std::optional<int64_t> ParseInt(std::string_view t) {
  std::string_view s = t;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '0') {
    // "010" reads as 8, and "08" is refused because the digit 8 is not below the base. A lone "0"
    // fails the length test and stays decimal.
    base = 8;
    s.remove_prefix(1);
  }
  // Catches a text with no digits left, such as "", "+" or "0x".
  if (s.empty()) return std::nullopt;
  // Magnitudes up to 2^63 so that the smallest value reads too.
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  uint64_t v = 0;
  for (char c : s) {
    int d = ctype::HexDigit(c);
    if (d < 0 || d >= base) return std::nullopt;
    // Tests before multiplying, so v cannot overflow. In base 10 with v at 922337203685477580, the
    // digit 8 passes and gives exactly 2^63, while 9 lowers the quotient to 922337203685477579 and
    // is refused.
    if (v > (kLimit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      return std::nullopt;
    }
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  // 2^63 does not fit in int64_t, so it cannot be converted and then negated; it is valid only
  // with a minus sign.
  if (negative) return v == kLimit ? INT64_MIN : -static_cast<int64_t>(v);
  if (v == kLimit) return std::nullopt;
  return static_cast<int64_t>(v);
}

std::optional<double> ParseFloat(std::string_view t) {
  if (t.empty()) return std::nullopt;
  std::string s(t);
  // strtod skips leading white space by itself, so " 1" would otherwise be accepted.
  if (s.find_first_of(" \t\n") != std::string::npos) return std::nullopt;
  // strtod leaves errno alone on success, so an older ERANGE would make a good number fail.
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // The whole text must be used up: "1.5x" stops at the "x" and is refused.
  if (end != s.c_str() + s.size() || errno == ERANGE) return std::nullopt;
  return v;
}

// --- Context ---------------------------------------------------------------

Context::Context(App* app, const Command* command, Context* parent, std::string help_name)
    : app_(app), command_(command), parent_(parent), help_name_(std::move(help_name)) {}

bool Context::IsGroup() const { return command_ == nullptr || !command_->subcommands.empty(); }

std::string Context::CommandName() const { return IsGroup() ? std::string() : command_->name; }

const std::vector<FlagPtr>& Context::Flags() const {
  return command_ ? command_->flags : app_->flags;
}

const std::vector<CommandPtr>& Context::Subcommands() const {
  return command_ ? command_->subcommands : app_->commands;
}

// Searches this level's flags only; a flag of an outer level has to be read through parent().
// Names must match exactly, and the first definition wins.
const Flag* Context::Find(std::string_view name) const {
  for (auto& f : Flags()) {
    for (auto& n : f->Names()) {
      if (n == name) return f.get();
    }
  }
  return nullptr;
}

bool Context::HasFlag(std::string_view name) const { return Find(name) != nullptr; }
const Flag* Context::Lookup(std::string_view name) const { return Find(name); }

bool Context::IsSet(std::string_view name) const {
  const Flag* f = Find(name);
  return f && given_.count(f);
}

std::string Context::String(std::string_view name) const {
  const Flag* f = Find(name);
  if (!f) return "";
  auto it = given_.find(f);
  if (it == given_.end()) return f->value;
  if (f->kind == FlagKind::kStringSlice) {
    std::string joined;
    for (size_t i = 0; i < it->second.texts.size(); ++i) {
      // Elements "a" and "b" read as "a,b". An element that itself holds a comma can be told apart
      // only through StringSlice.
      if (i) joined += ',';
      joined += it->second.texts[i];
    }
    return joined;
  }
  // Assign keeps exactly one text for a flag that is not a list, so back() has an element.
  return it->second.texts.back();
}

bool Context::Bool(std::string_view name) const { return BoolOr(String(name)); }
int64_t Context::Int(std::string_view name) const { return IntOr(String(name)); }
double Context::Float64(std::string_view name) const { return FloatOr(String(name)); }

std::vector<std::string> Context::StringSlice(std::string_view name) const {
  const Flag* f = Find(name);
  if (!f) return {};
  auto it = given_.find(f);
  if (it != given_.end()) return it->second.texts;
  if (f->value.empty()) return {};
  // A list flag's default is one element and is not split at commas.
  return {f->value};
}

Err Context::Assign(const Flag* flag, std::string_view text) {
  if (!Takes(flag->kind, text)) {
    return MakeError("invalid value \"" + Echo(text) + "\" for flag -" + flag->Names().front() +
                     ": parse error");
  }
  // The entry is created only after the check, so a refused text leaves IsSet false and the
  // earlier value in place.
  auto& g = given_[flag];
  if (flag->kind == FlagKind::kStringSlice) {
    g.texts.emplace_back(text);
  } else {
    g.texts.assign(1, std::string(text));
  }
  return nullptr;
}

Err Context::Set(std::string_view name, std::string_view text) {
  const Flag* f = Find(name);
  if (!f) return MakeError("no such flag -" + Echo(name));
  return Assign(f, text);
}

Err Context::Parse(const std::vector<std::string>& words) {
  // Only the positional words are reset; values in given_ stay, so a list flag keeps growing over
  // repeated calls.
  args_.clear();
  size_t i = 0;
  for (; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.size() < 2 || w[0] != '-') break;  // a positional word, or "-" alone
    size_t dashes = w[1] == '-' ? 2 : 1;
    if (dashes == 2 && w.size() == 2) {  // "--" ends the options and is dropped
      ++i;
      break;
    }
    std::string body = w.substr(dashes);
    // Refuses forms without a usable name, such as "---x" and "--=x".
    if (body.empty() || body[0] == '-' || body[0] == '=') {
      return MakeError("bad flag syntax: " + Echo(w));
    }
    std::string name = body;
    std::optional<std::string> value;
    // Splits at the first "=" only: "--x=a=b" gives the value "a=b", and "--x=" gives an empty
    // value rather than a missing one.
    if (size_t eq = body.find('='); eq != std::string::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
    }
    const Flag* f = Find(name);
    if (!f) return MakeError("flag provided but not defined: -" + Echo(name));
    if (f->kind == FlagKind::kBool) {
      // The implied "true" always parses, so this fails only with an explicit value, and *value in
      // the message is present.
      if (Err e = Assign(f, value ? *value : "true")) {
        return MakeError("invalid boolean value \"" + Echo(*value) + "\" for -" + name +
                         ": parse error");
      }
      continue;
    }
    if (!value) {
      if (i + 1 >= words.size()) return MakeError("flag needs an argument: -" + name);
      // Advancing i uses up the value, so the loop does not read it as an option or as a
      // positional word.
      value = words[++i];
    }
    if (Err e = Assign(f, *value)) {
      return MakeError("invalid value \"" + Echo(*value) + "\" for flag -" + name +
                       ": parse error");
    }
  }
  args_.assign(words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
  return nullptr;
}

// --- Dispatch ----------------------------------------------------------------

namespace {

// Moves the option words of a leaf command ahead of the positional words
// that precede them; "--" and what follows stay last.
std::vector<std::string> Reorder(const std::vector<std::string>& words) {
  // Moves everything from the first option up to "--", positional words included: "a -v b" becomes
  // "-v b a". With a boolean v, "a -v -- c" becomes "-v a -- c"; Parse then stops at "a", so "--"
  // stays among the arguments.
  std::ptrdiff_t first_flag = -1, terminator = -1;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") {
      terminator = static_cast<std::ptrdiff_t>(i);
      break;
    }
    if (w == "-") continue;
    if (!w.empty() && w[0] == '-' && first_flag < 0) first_flag = static_cast<std::ptrdiff_t>(i);
  }
  if (first_flag < 0) return words;
  auto begin = words.begin();
  std::vector<std::string> out;
  auto flags_end = terminator >= 0 ? begin + terminator : words.end();
  out.insert(out.end(), begin + first_flag, flags_end);
  out.insert(out.end(), begin, begin + first_flag);
  if (terminator >= 0) out.insert(out.end(), begin + terminator, words.end());
  return out;
}

void UsageError(const Context& ctx) {
  ctx.out() << "Incorrect Usage.\n\n";
  // ShowHelp would choose the subcommand layout here, because a missing command counts as a group.
  if (ctx.command() == nullptr) {
    ShowAppHelp(ctx);
  } else {
    ShowHelp(ctx);
  }
}

Err RunLevel(Context& ctx, const std::vector<std::string>& words) {
  const Command* cmd = ctx.command();
  bool group = ctx.IsGroup();
  // A group's words keep their order, since options after the command word belong to the next
  // level.
  if (Err e = ctx.Parse(group ? words : Reorder(words))) {
    UsageError(ctx);
    return e;
  }
  if (group && ctx.NArg() > 0) {
    const Command* next = nullptr;
    const std::string& word = ctx.Args().front();
    for (auto& c : ctx.Subcommands()) {
      if (c->HasName(word)) {
        next = c.get();
        break;
      }
    }
    if (next) {
      // The help name grows by the command's main name even when an alias was typed, so help shows
      // the full path.
      Context child(&ctx.app(), next, &ctx, ctx.help_name() + " " + next->name);
      std::vector<std::string> rest(ctx.Args().begin() + 1, ctx.Args().end());
      return RunLevel(child, rest);
    }
  }
  if (!group) {
    // A command that defines no "help" flag reads false here. The check comes before the hook, so
    // asking for help neither runs the hook nor meets its errors.
    if (ctx.Bool("help")) {
      ShowCommandHelp(ctx);
      return nullptr;
    }
    if (cmd->before) {
      if (Err e = cmd->before(ctx)) {
        ctx.out() << e->Text() << "\n\n";
        ShowCommandHelp(ctx);
        return e;
      }
    }
  }
  const Action& action = cmd ? cmd->action : ctx.app().action;
  return action ? action(ctx) : nullptr;
}

}  // namespace

Err Run(App& app, const std::vector<std::string>& args) {
  Context root(&app, nullptr, nullptr, app.help_name.empty() ? app.name : app.help_name);
  std::vector<std::string> words;
  // The first element is the program path; the test keeps begin() + 1 valid for an empty list.
  if (!args.empty()) words.assign(args.begin() + 1, args.end());
  return RunLevel(root, words);
}

}  // namespace vurn::cli
