// The `version` command's handler and its (empty) argument record.
#pragma once

#include <tuple>

#include "base/error.h"
#include "cli/parser/parser.h"
#include "cli/vurn/frame/vurn.h"

namespace vurn {

struct VersionArgs {
  static constexpr std::tuple<> kFields{};
};

// Writes "<AppName> version <VersionText()>\n" to *v.Out in one write and
// succeeds; a failed write is not reported.
Err ShowVersion(Vurn& v, cli::Context& ctx, VersionArgs args);

}  // namespace vurn
