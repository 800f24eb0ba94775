/*
 * Tests for shell completion output: which commands, files and flags are offered for a typed word,
 * and how they are laid out. The fixture feeds fixed lists to DefaultCompletion and compares the
 * whole text, so order, padding and line ends all count. FormatCandidates and sortByLen are also
 * tested directly, without the fixture.
 */
#include "cli/utils/suggestions/candidates.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vurn {
namespace {

cli::CommandPtr Cmd(std::string name, std::string usage, bool hidden = false,
                    std::vector<std::string> aliases = {}) {
  auto c = std::make_shared<cli::Command>();
  c->name = std::move(name);
  c->usage = std::move(usage);
  c->hidden = hidden;
  c->aliases = std::move(aliases);
  return c;
}

// The directory listing is passed in as data, so results don't depend on where the test runs.
// Changing an entry here can alter several expected texts, since the widest name offered sets the
// padding of every row.
class DefaultCompletionTest : public ::testing::Test {
 protected:
  // Covers an alias, a hidden command and one without usage text. The last gets blanks in place of
  // the separator: for an empty word, ssh is filled to 11 + 6 = 17 characters.
  std::vector<cli::CommandPtr> commands_ = {
      Cmd("stacks", "list stacks"),
      Cmd("services", "list services", false, {"svc"}),
      Cmd("jobs", "list jobs", true),
      Cmd("ssh", ""),
  };
  // Three of these are hidden and must not be offered. The float flag has usage text, yet its
  // expected row shows only the name.
  std::vector<cli::FlagPtr> flags_ = {
      cli::StringFlag("generate-bash-completion-cword", "", "", true),
      cli::BoolFlag("generate-bash-completion", "", true),
      cli::BoolFlag("f, force", "force it"),
      cli::StringFlag("gpus", "gpu ids", "", true),
      cli::FloatFlag("ratio", "the ratio"),
      cli::IntFlag("n", "count"),
      cli::BoolFlag("h, help", "show help text"),
  };
  // "setup\nsh" would be two candidates to the shell.
  std::vector<DirEntry> cwd_ = {
      {".env", false}, {".git", true},     {"-odd", false},      {"setup.sh", false},
      {"src", true},   {"sublink", false}, {"setup\nsh", false},
  };
  std::string Complete(const std::string& word) {
    return DefaultCompletion(commands_, flags_, word, cwd_);
  }
};

TEST_F(DefaultCompletionTest, Goldens) {
  struct Case {
    const char* word;
    const char* want;
  };
  // A flag with two names offers just those that begin with the word: "-" gives "-f, --force",
  // while "--" gives "--force" and drops -n entirely. A single candidate is printed bare, without
  // padding or usage, as with "st".
  const Case cases[] = {
      // Everything but files, padded to the widest name (11) and 11 + 6.
      {"",
       "stacks       --  list stacks\n"
       "services     --  list services\n"
       "jobs         --  list jobs\n"
       "ssh              \n"
       "-f, --force  --  force it\n"
       "--ratio          \n"
       "-n           --  count\n"
       "-h, --help   --  show help text\n"},
      // Commands, then files (never directories), then flags.
      {"s",
       "stacks    --  list stacks\n"
       "services  --  list services\n"
       "ssh           \n"
       "setup.sh      \n"
       "sublink       \n"},
      {"st", "stacks\n"},
      {"setup", "setup.sh\n"},  // names holding a line break are left out
      {"sv", "services\n"},     // found by its alias, printed by its name
      {"j", "jobs\n"},          // hidden commands are offered
      {"--", "--force  --  force it\n--ratio      \n--help   --  show help text\n"},
      {"--f", "--force\n"},
      {"-f", "-f\n"},
      {"--g", ""},  // hidden text flag and the completion flags
      {".", ".env\n"},
      {"x", ""},
      {"-",
       "-odd             \n"
       "-f, --force  --  force it\n"
       "--ratio          \n"
       "-n           --  count\n"
       "-h, --help   --  show help text\n"},
  };
  for (const auto& c : cases) {
    // The quotes keep the empty word visible in a failure message.
    SCOPED_TRACE(std::string("word '") + c.word + "'");
    EXPECT_EQ(Complete(c.word), c.want);
  }
}

// The literals are split after \xa9 because b and c are hex digits and would otherwise be read as
// part of the escape.
TEST(CandidatesTest, FillCountsCharactersAndNeverCuts) {
  EXPECT_EQ(FormatCandidates({{"ab", ""}, {"abc", ""}, {"abcdefg", ""}}),
            "ab           \n"
            "abc          \n"
            "abcdefg      \n");
  // "\xc3\xa9" is one character of two bytes: w is 4 bytes, filled to 4 characters.
  EXPECT_EQ(FormatCandidates({{"\xc3\xa9"
                               "bc",
                               "u"},
                              {"abcd", "v"}}),
            "\xc3\xa9"
            "bc   --  u\n"
            "abcd  --  v\n");
  // No candidates gives no output at all, not even a line break.
  EXPECT_EQ(FormatCandidates({}), "");
}

TEST(CandidatesTest, SortByLenIsStable) {
  std::vector<std::string> names = {"--force", "-f", "--all", "-a", "--x"};
  // Sorts in place by length alone. "-f" stays ahead of "-a" because it came first; an
  // alphabetical tie-break would swap them.
  sortByLen(names);
  EXPECT_EQ(names, (std::vector<std::string>{"-f", "-a", "--x", "--all", "--force"}));
}

}  // namespace
}  // namespace vurn
