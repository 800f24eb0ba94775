// File-name patterns: "*" for any run of characters but "/", "?" for one
// such character, "[...]" and "[^...]" for a class of characters with
// "a-z" ranges, "\" to take the next character as itself. A leading "." is
// matched like any other character. Characters are UTF-8 code points.
//
// Our own matcher rather than glob(3) or fnmatch(3): their order follows the
// locale and they do not report a malformed "[".
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace vurn {

// "syntax error in pattern": an unclosed or empty class, a range without
// its end, a "-" or "]" where a class member is expected, a trailing "\".
extern const NamedErr ErrBadPattern;

// A compiled pattern; a value type, safe to share read-only.
class Pattern {
 public:
  // Checks the whole pattern; fails with ErrBadPattern.
  static Result<Pattern> Compile(std::string_view text);
  // Whether all of `name` matches.
  bool Match(std::string_view name) const;

  struct Token {
    enum Kind { kLiteral, kAny, kStar, kClass } kind;
    char32_t rune = 0;                                  // kLiteral
    bool negated = false;                               // kClass
    std::vector<std::pair<char32_t, char32_t>> ranges;  // kClass, inclusive
  };

 private:
  std::vector<Token> tokens_;
};

// Whether the text holds any of "*?[\".
bool HasMeta(std::string_view text);

// The shortest path naming the same file by lexical rules only: repeated
// "/" and "." elements removed, "x/.." folded, a leading "/.." dropped;
// "." for an empty result.
std::string CleanPath(std::string_view path);

// The paths matching `pattern`: its last element is matched against the
// names in the directory the rest names (itself matched first when it holds
// patterns); each match is that directory joined with the name, cleaned, so
// "./*.yml" gives "a.yml". Matches of one directory come in ascending byte
// order. A pattern without any of "*?[\" gives itself (cleaned) when such a
// file exists. A missing or unreadable directory gives nothing. Fails with
// ErrBadPattern for a malformed pattern, before reading anything.
Result<std::vector<std::string>> Glob(std::string_view pattern);

}  // namespace vurn
