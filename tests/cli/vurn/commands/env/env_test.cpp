/*
 * Checks the shell completion script, first as text built directly for several program names and
 * both shells, then as what the env command prints.
 */
#include "cli/vurn/commands/env/env.h"

#include <gtest/gtest.h>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/kit/cmdkit.h"

namespace vurn {
namespace {

TEST(CmdEnvTest, ScriptForTheName) {
  struct Case {
    std::string name;
    bool zsh;
    std::string starts, complete, shortcut;
  };
  // The name is quoted for the shell only when it needs it. Within single quotes a quote cannot be
  // escaped, so it's becomes 'it'\''s': close, escaped quote, reopen. The completion function
  // keeps its fixed name throughout.
  const Case cases[] = {
      {"vurn", false, "_vurn_bash_autocomplete() {\n",
       "complete -F _vurn_bash_autocomplete vurn\n\n", "# eval \"$(vurn env)\"\n"},
      {"vurn", true,
       "autoload -U compinit && compinit\nautoload -U bashcompinit && bashcompinit\n"
       "_vurn_bash_autocomplete() {\n",
       "complete -F _vurn_bash_autocomplete vurn\n\n", "# eval \"$(vurn env --zsh)\"\n"},
      {"v z", false, "_vurn_bash_autocomplete() {\n",
       "complete -F _vurn_bash_autocomplete 'v z'\n\n", "# eval \"$('v z' env)\"\n"},
      {"it's", false, "_vurn", "complete -F _vurn_bash_autocomplete 'it'\\''s'\n\n",
       "# eval \"$('it'\\''s' env)\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.zsh ? " zsh" : ""));
    std::string script = CompletionScript(c.name, c.zsh);
    EXPECT_EQ(script.rfind(c.starts, 0), 0u) << script;
    EXPECT_NE(script.find(c.complete), std::string::npos) << script;
    // The distance from the last match to the end equals the hint's own length only if the script
    // ends with it.
    EXPECT_EQ(script.size() - script.rfind(c.shortcut), c.shortcut.size()) << script;
  }
}

TEST(CmdEnvTest, WritesTheScriptOfTheFlags) {
  cmdkit::Harness h;
  auto got = h.Run(CmdEnv, "--zsh");
  EXPECT_EQ(got.status, 0) << ErrText(got.error);
  EXPECT_EQ(got.out, CompletionScript("vurn", true));
}

}  // namespace
}  // namespace vurn
