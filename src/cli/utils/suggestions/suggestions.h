// Shell completion building blocks: the sources of candidates, the map that
// a command's completer fills, and the time-limited suggestion task.
//
// A command's completer builds a fresh SuggestionsMap per request, registers
// its sources with AddSuggestions under the words they complete after (a
// subcommand name, or each form of a flag: "-i", "--image"), and returns
// AutoCompleteWithSuggestionsMap; false hands the request to the default
// completion.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/parser/parser.h"

namespace vurn {

// The candidates of one kind. Suggest never fails: it gives an empty list
// when it has nothing or could not find out. It may run on a task of its own
// that is abandoned at the limit, so a source owns everything it uses (its
// shared state by shared_ptr, never a reference to a caller's stack).
class Suggestions {
 public:
  virtual ~Suggestions() = default;
  virtual std::vector<std::string> Suggest() = 0;
};
using SuggestionsPtr = std::shared_ptr<Suggestions>;

// Key: the word before the one being completed.
using SuggestionsMap = std::map<std::string, SuggestionsPtr, std::less<>>;

// Registers `source` under every key; a later registration replaces an
// earlier one under the same key.
void AddSuggestions(SuggestionsMap& m, SuggestionsPtr source,
                    std::initializer_list<std::string_view> keys);

// What a completion request asks, read from the running level's context.
struct AutoCompleteContext {
  // The level's subcommands and flags: a group's own; none and the flags
  // for a command without subcommands; the top-level commands and the
  // program's flags at the program's level.
  std::vector<cli::CommandPtr> commands;
  std::vector<cli::FlagPtr> flags;
  // The typed text of the word being completed; empty when absent.
  std::string current_word;
  // The index of that word among the shell's words (the program's name is
  // 0); 0 when absent or not a decimal number.
  int64_t index = 0;
};
AutoCompleteContext GetAutoCompleteContext(const cli::Context& ctx);

struct SuggestResult {
  std::vector<std::string> suggestions;
  bool timeout = false;  // the limit passed first; suggestions is then empty
};

// The limit a source gets before the default completion answers instead.
inline constexpr std::chrono::milliseconds kSuggestionTimeout{5000};
// The limit AutoCompleteWithSuggestionsMap gives when the caller names none:
// kSuggestionTimeout, unless the test tree's copy of the program set another
// before its command began.
std::chrono::milliseconds DefaultSuggestionLimit();
void SetDefaultSuggestionLimit(std::chrono::milliseconds limit);

// Runs `suggest` on a detached task and waits for its list or for `limit`,
// whichever comes first. A task still running at the limit is left to
// finish on its own (its result has a slot to go to, so it never blocks) or
// to end with the process.
SuggestResult GetSuggestionsWithTimeout(std::function<std::vector<std::string>()> suggest,
                                        std::chrono::milliseconds limit);

// Looks up the source for the request's key: the current word itself at
// index 0 and 1; from index 2 on, entry index-1 of `words` (the command
// line's words as the shell gave them, the program's name first: the key is
// then the word before the current one). Prints, one per line on the
// context's output, the source's suggestions that begin with the current
// word, in the source's order. Returns true when it printed at least one;
// false (printing nothing) when no source is registered for the key, the
// index is past the end of `words`, the source had no match, or the limit
// passed.
// Runs on the request's main task, which alone writes candidates.
bool AutoCompleteWithSuggestionsMap(const std::vector<std::string>& words, cli::Context& ctx,
                                    const SuggestionsMap& m,
                                    std::chrono::milliseconds limit = DefaultSuggestionLimit());

}  // namespace vurn
