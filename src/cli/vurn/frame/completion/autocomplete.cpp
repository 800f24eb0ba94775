/*
 * Splits a completion request from an ordinary command line and prints the fallback candidates.
 * PrepareAutoCompleteArgs runs before parsing, DefaultCommandComplete afterwards on the parsed
 * context.
 */
#include "cli/vurn/frame/completion/autocomplete.h"

#include "cli/utils/suggestions/candidates.h"
#include "cli/utils/suggestions/dir.h"
#include "cli/utils/suggestions/suggestions.h"

namespace vurn {

std::pair<std::vector<std::string>, bool> PrepareAutoCompleteArgs(
    Vurn& v, const std::vector<std::string>& args) {
  v.cmdArgs = args;
  std::vector<std::string> list;
  bool option_seen = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--generate-bash-completion") {
      list.insert(list.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      return {list, true};
    }
    // The scan goes on past an option because the request word may still follow: "logs --tail 5
    // --generate-bash-completion" gives "logs" and then the request word.
    if (option_seen) continue;
    if (!args[i].empty() && args[i][0] == '-') {
      option_seen = true;
      continue;
    }
    list.push_back(args[i]);
  }
  return {args, false};
}

void DefaultCommandComplete(Vurn&, cli::Context& ctx) {
  auto c = GetAutoCompleteContext(ctx);
  std::vector<DirEntry> cwd;
  if (!c.current_word.empty()) {
    if (auto entries = ReadDir(".")) cwd = std::move(*entries);
  }
  ctx.out() << DefaultCompletion(c.commands, c.flags, c.current_word, cwd);
}

}  // namespace vurn
