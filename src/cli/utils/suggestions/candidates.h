// The default completion: the subcommands, flags and files that begin with
// the current word, as a padded list the shell shows, or one bare word the
// shell inserts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/parser/parser.h"
#include "cli/utils/suggestions/dir.h"

namespace vurn {

// One line of a candidate list.
struct Candidate {
  std::string Name;
  std::string Description;  // empty: the name alone
};

// Orders by byte length, shorter first; equal lengths keep their order.
void sortByLen(std::vector<std::string>& names);

// One line per candidate. w is the greatest byte length of the names; a
// candidate with a description is its name filled with blanks to w
// characters, "  --  " and the description; one without is its name filled
// to w + 6 characters. Fill counts UTF-8 characters; names are never cut.
std::string FormatCandidates(const std::vector<Candidate>& candidates);

// What the default completion prints for the current word `word`:
//  - commands (hidden ones too) one of whose names begins with it;
//  - flags with a form that begins with it: "-x" for a one-letter name,
//    "--name" for a longer one (a one-letter name has no "--x" form);
//    hidden boolean and text flags and the completion flags are never
//    offered;
//  - entries of `cwd` that are not directories, hold no line break and
//    begin with it, only when the word is not empty.
// Exactly one match prints it bare: a command's name, a file's name, or a
// flag's longest matching form (the first of equal lengths). Otherwise the
// commands with their usage, then the files, then the flags (their matching
// forms shortest first, joined by ", ", with their usage when they are
// boolean, text or integer flags) as FormatCandidates lays them out. No
// match gives the empty text.
std::string DefaultCompletion(const std::vector<cli::CommandPtr>& commands,
                              const std::vector<cli::FlagPtr>& flags, std::string_view word,
                              const std::vector<DirEntry>& cwd);

}  // namespace vurn
