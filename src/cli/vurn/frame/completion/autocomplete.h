// Shell completion requests. The completion script reruns the program with
// the words before the cursor, then "--generate-bash-completion",
// "--generate-bash-completion-index" N and "--generate-bash-completion-cword"
// with the typed part of word N (the program's name is word 0). Candidates go
// to the output, one per line; no handler runs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/vurn/frame/vurn.h"

namespace vurn {

// Keeps `args` unchanged in v.cmdArgs and gives the list to parse and
// whether this run answers a completion request. For a request the list is
// the leading words up to the first one that begins with "-" (that word and
// the rest are dropped, so half-typed options and option values never reach
// the parser), then "--generate-bash-completion" and every word after it.
// Without that word the list is `args` itself.
std::pair<std::vector<std::string>, bool> PrepareAutoCompleteArgs(
    Vurn& v, const std::vector<std::string>& args);

// The completion used when a command has no completer of its own, or its
// completer declined: the running level's subcommands, flags and (for a
// non-empty current word) the working directory's files that begin with the
// current word, laid out by DefaultCompletion. An unreadable working
// directory gives no files. Writes to the context's output.
void DefaultCommandComplete(Vurn& v, cli::Context& ctx);

}  // namespace vurn
