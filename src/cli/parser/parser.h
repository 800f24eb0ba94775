// The command-line parser: nested commands, typed flags, hidden commands and
// flags, the program's three help layouts and a before-action hook.
//
// Its rules are the program's own and no general-purpose library follows them:
//  - At the program's level and in a command with subcommands, options stop at
//    the first positional word; that word, when it names a command, runs it as
//    the next level, else the level's own action runs with the remaining
//    words as its positional arguments.
//  - In a command without subcommands, the words from the first one that
//    begins with a dash (a lone "-" does not count) up to the first "--" are
//    parsed ahead of the positional words before them, which follow, and then
//    "--" and every word after it.
//  - A value flag takes `--x=v` or the next word, whatever it begins with.
//  - Every name is accepted with one or two dashes; one-letter flags are not
//    clustered; a boolean takes a value only as `--x=false`.
//  - An unknown option, or a value its flag cannot take, writes
//    "Incorrect Usage.", an empty line and the level's help to the output and
//    fails with the parse error.
//
// The tree is built once and then only read; one process runs one command.
// Nothing here is safe to use from several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vurn::cli {

enum class FlagKind { kBool, kString, kInt, kFloat, kStringSlice };

// A flag definition. Definitions are immutable once the tree is built and may
// be shared by several commands (the frame's help flag is one record for all);
// what a run gives them lives in its Context.
struct Flag {
  FlagKind kind = FlagKind::kString;
  std::string name;   // comma-separated forms: "i, image"
  std::string usage;  // shown in help; empty shows nothing after the forms
  std::string value;  // the default, as text ("" for none; "1", "true", ...)
  bool hidden = false;
  // Source-aware flags may take their value from the option file of
  // `services run`; for the parser they are ordinary flags of their kind.
  bool source_aware = false;

  // The forms, trimmed, in declared order: {"i", "image"}.
  std::vector<std::string> Names() const;
  // The longest form ("image"); of equal lengths the first declared.
  std::string LongName() const;
};
using FlagPtr = std::shared_ptr<const Flag>;

FlagPtr BoolFlag(std::string name, std::string usage = "", bool hidden = false);
FlagPtr StringFlag(std::string name, std::string usage = "", std::string value = "",
                   bool hidden = false);
FlagPtr IntFlag(std::string name, std::string usage = "", int64_t value = 0, bool hidden = false);
FlagPtr FloatFlag(std::string name, std::string usage = "", std::string value = "",
                  bool hidden = false);
FlagPtr StringSliceFlag(std::string name, std::string usage = "", bool hidden = false);

class Context;
using Action = std::function<Err(Context&)>;

struct Command {
  std::string name;
  std::string short_name;
  std::vector<std::string> aliases;
  std::string usage;        // one line, listed in COMMANDS
  std::string description;  // DESCRIPTION; the usage when empty
  std::string args_usage;   // shown after "[OPTIONS]" in the command help
  bool hidden = false;
  std::vector<FlagPtr> flags;
  std::vector<std::shared_ptr<Command>> subcommands;
  Action before;  // runs after parsing and the help check, before the action
  Action action;  // may be empty: the level then does nothing and succeeds
  // Set by the frame: the parser adds no help option or command of its own.
  // (This parser never adds them; the mark is kept for readers of the tree.)
  bool hide_help = false;

  bool HasName(std::string_view n) const;
  const Command* Find(std::string_view word) const;  // by name, short name or alias
};
using CommandPtr = std::shared_ptr<Command>;

// The program itself: the root level of the tree.
struct App {
  std::string name;
  std::string help_name;
  std::string usage;
  std::string version;
  std::vector<CommandPtr> commands;
  std::vector<FlagPtr> flags;
  Action action;
  std::ostream* out = nullptr;  // help texts and usage messages
};

// What one level of a run has: its command (none at the program's level), its
// flags' given values and its positional arguments.
class Context {
 public:
  Context(App* app, const Command* command, Context* parent, std::string help_name);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  App& app() const { return *app_; }
  // The running command; null at the program's level.
  const Command* command() const { return command_; }
  Context* parent() const { return parent_; }
  const std::string& help_name() const { return help_name_; }
  std::ostream& out() const { return *app_->out; }
  // Whether this level has subcommands (the program's level always counts).
  bool IsGroup() const;
  // The running command's name; empty for the program's level and for a
  // command with subcommands.
  std::string CommandName() const;
  const std::vector<FlagPtr>& Flags() const;
  std::vector<CommandPtr> const& Subcommands() const;

  const std::vector<std::string>& Args() const { return args_; }
  size_t NArg() const { return args_.size(); }

  // Whether a flag of this level is defined under `name` (no dashes).
  bool HasFlag(std::string_view name) const;
  const Flag* Lookup(std::string_view name) const;
  // Whether the flag named `name` was given (on the command line or by Set),
  // under any of its names. False for unknown names.
  bool IsSet(std::string_view name) const;

  // The current value: the given value, else the default. Readers that do
  // not convert give 0 or false; unknown names give the empty value.
  std::string String(std::string_view name) const;
  bool Bool(std::string_view name) const;
  int64_t Int(std::string_view name) const;
  double Float64(std::string_view name) const;
  std::vector<std::string> StringSlice(std::string_view name) const;

  // Assigns a text to the flag named `name`; from then on it is the current
  // value and the flag counts as given. A text the flag's kind cannot take,
  // or an unknown name, is an error and changes nothing. A list flag appends.
  Err Set(std::string_view name, std::string_view text);

  // Parses `words` as this level's options (the level's rules above) and
  // keeps the positional arguments. Used by Run; exposed for tests.
  Err Parse(const std::vector<std::string>& words);

 private:
  struct Given {
    std::vector<std::string> texts;
  };
  const Flag* Find(std::string_view name) const;
  Err Assign(const Flag* flag, std::string_view text);

  App* app_;
  const Command* command_;
  Context* parent_;
  std::string help_name_;
  std::vector<std::string> args_;
  std::map<const Flag*, Given> given_;
};

// Runs the program on `args` (program path first): dispatches one level after
// the other and runs the last level's action. Returns that action's error, a
// usage error, or a before-hook error.
Err Run(App& app, const std::vector<std::string>& args);

// The three help layouts, written to the context's output.
void ShowAppHelp(const Context& ctx);
void ShowCommandHelp(const Context& ctx);
void ShowSubcommandHelp(const Context& ctx);
// The command help for a command without subcommands, else the subcommand
// help of the level (the program's own `-h` included).
void ShowHelp(const Context& ctx);

// The help texts as values, for tests and for the printers above.
std::string AppHelp(const App& app);
std::string CommandHelp(const Command& cmd, const std::string& help_name);
std::string SubcommandHelp(const Context& ctx);

// Aligns the tab-separated cells of `text`: consecutive lines with tabs form a
// block; each column is as wide as its widest cell plus two blanks; the last
// cell of a line is not padded.
std::string AlignTabs(std::string_view text);

// Value readers shared with the argument decoder. The Parse forms fail on a
// text their kind cannot take; the Or forms give false or 0 instead.
// Integers are read in automatic base: decimal, "0x" hexadecimal, a leading
// "0" octal, with an optional sign. Booleans read 1, 0, t, f, T, F, true,
// false, TRUE, FALSE, True, False.
std::optional<bool> ParseBool(std::string_view text);
std::optional<int64_t> ParseInt(std::string_view text);
std::optional<double> ParseFloat(std::string_view text);
inline bool BoolOr(std::string_view text) { return ParseBool(text).value_or(false); }
inline int64_t IntOr(std::string_view text) { return ParseInt(text).value_or(0); }
inline double FloatOr(std::string_view text) { return ParseFloat(text).value_or(0); }

}  // namespace vurn::cli
