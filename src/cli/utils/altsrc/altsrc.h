// The option file of a command: before the action runs, values from a YAML
// source fill the source-aware flags (cli::Flag::source_aware) that the
// command line left unset. What the hook assigns is the flag's value for
// every later reader, the argument decoder included, and counts as given.
//
// Precedence for a source-aware flag: the command line, then the file (only
// true for a boolean, a non-empty text, an integer above 0), then the
// flag's default. Flags of this parser name no environment variables, so no
// environment level stands between the first two.
//
// The hook runs once per command run on the command's only task; the
// context it fills is not shared with any other.
#pragma once

#include <vector>

#include "base/error.h"
#include "cli/parser/parser.h"
#include "cli/utils/altsrc/source.h"

namespace vurn::altsrc {

// Copies the source's value into one source-aware flag of the running
// command: skipped when the command defines no such flag or the flag was
// given; otherwise looked up by kind (Bool, String, Int; other kinds are
// never source-aware and are skipped) and assigned under its names when the
// value is true, a non-empty text or a positive integer. A lookup error is
// returned unchanged and nothing is assigned.
Err ApplyInputSourceValue(cli::Context& ctx, const InputSourceContext& source,
                          const cli::Flag& flag);

// ApplyInputSourceValue for every source-aware flag of `flags`, in order;
// stops at the first error and returns it (flags before it keep what they
// got). Plain flags are skipped.
Err ApplyInputSourceValues(cli::Context& ctx, const InputSourceContext& source,
                           const std::vector<cli::FlagPtr>& flags);

// The before-action hook: asks `factory` for the source and applies it to
// `flags`. A factory failure reads
// "Unable to create input source with context: inner error: \n'<reason>'".
// The parser then prints the text, an empty line and the command's help.
cli::Action InitInputSourceWithContext(std::vector<cli::FlagPtr> flags, SourceFactory factory);

}  // namespace vurn::altsrc
