// One run of the program: the program's level over a command tree, the
// frame's options on every command, the error line and the update hint.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/parser/parser.h"
#include "cli/vurn/frame/vurn.h"

namespace vurn {

// Builds the top-level commands a run needs; main passes BuildCommandTreeFor.
// `word` is the top-level command the run names, or empty when the run needs
// every command (the program's help, completion, no command word).
using CommandTreeBuilder =
    std::function<std::vector<cli::CommandPtr>(Vurn&, std::string_view word)>;

// Runs one command: builds the tree with `build`, dispatches, writes
// "ERROR <text>" to Err on failure, then the update hint (not for completion
// requests or `upgrade`). Returns the command's error.
Err Run(Vurn& v, const std::vector<std::string>& args, const CommandTreeBuilder& build);

// The program's name as invoked: the last element of the path ("vurn" for an
// empty path).
std::string BaseName(const std::string& path);

// Adds the frame's options (completion word, index and request, help) to a
// command and all its subcommands, in place.
void setCompletion(cli::Command& cmd);

}  // namespace vurn
