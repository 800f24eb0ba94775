// The tree a run builds: the whole tree, or one top-level command with all
// it holds when the run names one.
#pragma once

#include <string_view>
#include <vector>

#include "cli/parser/parser.h"
#include "cli/vurn/frame/vurn.h"

namespace vurn {

// The tree a run of the command `word` needs: that top-level command alone
// when one has the name `word`, else the whole tree (BuildCommandTree).
// Parsing, help and completion below a top-level command read only its own
// subtree, so a run that names one need not build the others.
std::vector<cli::CommandPtr> BuildCommandTreeFor(Vurn& v, std::string_view word);

}  // namespace vurn
