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
       "--generate-bash-completion-cword \"${COMP_WORDS[COMP_CWORD]}\") )\n";
  // zsh's bash emulation inserts a whole line when it cycles through a list,
  // where bash only shows it: zsh gets each line's name alone, without its
  // padding and description, and a flag by its longest form (the first of
  // equal length), as a lone match is printed.
  if (zsh) {
    s += "  local c f rest best; local -a names\n"
         "  for c in \"${COMPREPLY[@]}\"; do\n"
         "    c=\"${c%%  --  *}\"; c=\"${c%\"${c##*[! ]}\"}\"\n"
         "    if [[ $c == -* ]]; then\n"
         "      rest=\"$c, \" best=\n"
         "      while [[ -n $rest ]]; do\n"
         "        f=\"${rest%%, *}\" rest=\"${rest#*, }\"\n"
         "        (( ${#f} > ${#best} )) && best=\"$f\"\n"
         "      done\n"
         "      c=\"$best\"\n"
         "    fi\n"
         "    [[ -n $c ]] && names+=(\"$c\")\n"
         "  done\n"
         "  COMPREPLY=(\"${names[@]}\")\n";
  }
  s += "  return 0\n"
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
