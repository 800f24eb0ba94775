/*
 * Answers a completion request: the context gives the typed word and its index, these pick a key,
 * and the source registered under that key runs against a time limit. Output is gathered in full
 * before anything is written, so a false return leaves the stream untouched for another completer.
 * The default limit is one atomic shared by the whole process.
 */
#include "cli/utils/suggestions/suggestions.h"

#include <atomic>

#include "context/time_limit.h"

namespace vurn {
namespace {

std::atomic<int64_t> default_limit_ms{kSuggestionTimeout.count()};

// A decimal integer with an optional sign; anything else is 0.
int64_t IndexOr0(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return 0;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    // Tested before multiplying, so v cannot overflow; a number above INT64_MAX gives 0, with
    // either sign.
    if (v > (INT64_MAX - (s[i] - '0')) / 10) return 0;
    v = v * 10 + (s[i] - '0');
  }
  return negative ? -v : v;
}

}  // namespace

std::chrono::milliseconds DefaultSuggestionLimit() {
  return std::chrono::milliseconds(default_limit_ms.load());
}

void SetDefaultSuggestionLimit(std::chrono::milliseconds limit) {
  default_limit_ms.store(limit.count());
}

void AddSuggestions(SuggestionsMap& m, SuggestionsPtr source,
                    std::initializer_list<std::string_view> keys) {
  for (auto k : keys) m.insert_or_assign(std::string(k), source);
}

AutoCompleteContext GetAutoCompleteContext(const cli::Context& ctx) {
  AutoCompleteContext c;
  c.commands = ctx.Subcommands();
  c.flags = ctx.Flags();
  c.current_word = ctx.String("generate-bash-completion-cword");
  c.index = IndexOr0(ctx.String("generate-bash-completion-index"));
  return c;
}

SuggestResult GetSuggestionsWithTimeout(std::function<std::vector<std::string>()> suggest,
                                        std::chrono::milliseconds limit) {
  auto got = context::RunWithTimeLimit(std::move(suggest), limit);
  if (!got) return {{}, true};
  return {std::move(*got), false};
}

bool AutoCompleteWithSuggestionsMap(const std::vector<std::string>& words, cli::Context& ctx,
                                    const SuggestionsMap& m, std::chrono::milliseconds limit) {
  auto c = GetAutoCompleteContext(ctx);
  std::string_view key = c.current_word;
  if (c.index >= 2) {
    // Index 3 of "prog run -i x" reads words[2], "-i". The index is at least 2 here, so the cast
    // never sees a negative number.
    auto at = static_cast<uint64_t>(c.index - 1);
    if (at >= words.size()) return false;
    key = words[at];
  }
  auto it = m.find(key);
  if (it == m.end() || !it->second) return false;
  // The task holds its own reference to the source, which keeps it alive if the task outlasts the
  // limit and the caller's map is gone.
  auto got = GetSuggestionsWithTimeout([source = it->second] { return source->Suggest(); }, limit);
  if (got.timeout) return false;
  std::string out;
  for (const auto& s : got.suggestions) {
    if (s.starts_with(c.current_word)) out += s + "\n";
  }
  if (out.empty()) return false;
  ctx.out() << out;
  return true;
}

}  // namespace vurn
