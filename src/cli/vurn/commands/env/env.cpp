#include "cli/vurn/commands/env/env.h"

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/output.h"

namespace vurn {

cli::CommandPtr CmdEnv(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "env",
      .usage =
          "env scripts to enable some awesome features, e.g. shell autocomplete. (experimental)",
      .flags = {cli::BoolFlag("zsh", "adapt to zsh")},
      .action = WrapAction(v, Env),
  });
}

namespace {

// `word` as one shell word: as it is when it holds only safe characters,
// else in single quotes.
std::string ShellQuote(const std::string& word) {
  bool plain = !word.empty();
  for (unsigned char c : word) {
    if (!std::isalnum(c) && c != '_' && c != '-' && c != '.' && c != '/' && c != '+') plain = false;
  }
  if (plain) return word;
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string CompletionScript(const std::string& name, bool zsh) {
  const std::string program = ShellQuote(name);
  std::string s;
  if (zsh) s += "autoload -U compinit && compinit\nautoload -U bashcompinit && bashcompinit\n";
  // The typed words go to the program as arguments, never through eval, so
  // text on the command line is not run when Tab is pressed. The program is
  // the one typed (./vurn answers for itself, not a vurn from PATH), taken as
  // one literal word; only a leading ~/ is expanded, as the shell would.
  s += "_vurn_bash_autocomplete() {\n"
       "  local IFS=$'\\n' prog=\"${COMP_WORDS[0]}\"\n"
       "  [[ $prog == \"~/\"* ]] && prog=\"$HOME/${prog:2}\"\n"
       "  COMPREPLY=( $(\"$prog\" \"${COMP_WORDS[@]:1:$((COMP_CWORD-1))}\" "
       "--generate-bash-completion --generate-bash-completion-index \"${COMP_CWORD}\" "
       "--generate-bash-completion-cword \"${COMP_WORDS[COMP_CWORD]}\") )\n"
       "  return 0\n"
       "}\n";
  s += "complete -F _vurn_bash_autocomplete " + program + "\n\n";
  s += "# copy the lines above into your shell's start-up script, or use the shortcut below\n";
  s += "# for the shortcut, make sure that " + program + " can be found by its name (PATH)\n";
  s += "# eval \"$(" + program + " env" + (zsh ? " --zsh" : "") + ")\"\n";
  return s;
}

Err Env(Vurn& v, cli::Context& ctx) {
  EnvArgs args;
  if (Err e = decode::DecodeArgs(ctx, args)) return e;
  return WriteOut(v, CompletionScript(v.AppName, args.Zsh));
}

}  // namespace vurn
