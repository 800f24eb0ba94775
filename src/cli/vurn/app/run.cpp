#include "cli/vurn/app/run.h"

#include <iostream>
#include <new>

#include "cli/vurn/app/update_hint.h"
#include "cli/vurn/config/config.h"
#include "cli/vurn/env/env.h"
#include "cli/vurn/frame/completion/autocomplete.h"
#include "cli/vurn/frame/invoker.h"
#include "rpc/answer.h"
#include "secrets/secrets.h"

namespace vurn {
namespace {

// The frame's options, one record each, shared by every command.
const cli::FlagPtr& helpFlag() {
  static const cli::FlagPtr f = cli::BoolFlag("h, help", "show help text");
  return f;
}
const cli::FlagPtr& currentWordFlag() {
  static const cli::FlagPtr f = cli::StringFlag("generate-bash-completion-cword", "", "", true);
  return f;
}
const cli::FlagPtr& currentIndexFlag() {
  static const cli::FlagPtr f = cli::StringFlag("generate-bash-completion-index", "", "", true);
  return f;
}
const cli::FlagPtr& completionFlag() {
  static const cli::FlagPtr f = cli::BoolFlag("generate-bash-completion", "", true);
  return f;
}

std::vector<cli::FlagPtr> FrameFlags() {
  return {currentWordFlag(), currentIndexFlag(), completionFlag(), helpFlag()};
}

// Whether `word` is an option that lists commands beyond the one named: help
// or a completion request, in any of the parser's spellings.
bool ListsCommands(std::string_view word) {
  if (word.size() < 2 || word[0] != '-') return false;
  word.remove_prefix(word[1] == '-' ? 2 : 1);
  word = word.substr(0, word.find('='));
  return word == "h" || word == "help" || word.starts_with("generate-bash-completion");
}

// The top-level command word of a run, or empty when the run needs the whole tree.
std::string_view CommandWord(const std::vector<std::string>& list, bool completing) {
  if (completing || list.size() < 2) return {};
  for (const auto& w : list) {
    if (w == "--") break;
    if (ListsCommands(w)) return {};
  }
  return list[1];
}

Err AppAction(Vurn&, cli::Context& ctx) {
  cli::ShowAppHelp(ctx);
  return nullptr;
}

}  // namespace

// Adds the frame's options to a command and every command below it.
void setCompletion(cli::Command& cmd) {
  for (auto& f : FrameFlags()) cmd.flags.push_back(f);
  cmd.hide_help = true;
  for (auto& sub : cmd.subcommands) setCompletion(*sub);
}

std::string BaseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return "vurn";
  size_t slash = p.rfind('/');
  return slash == std::string::npos || p.size() == 1 ? p : p.substr(slash + 1);
}

Err Run(Vurn& v, const std::vector<std::string>& args, const CommandTreeBuilder& build) {
  if (!v.Logger) v.Logger = std::make_shared<logging::Logger>(&secrets::StandardError());
  if (!v.Term) v.Term = term::SystemTerminal();
  if (!v.Out) v.Out = &std::cout;
  if (!v.Err) v.Err = &secrets::StandardError();

  cli::App app;
  app.name = BaseName(args.empty() ? "" : args[0]);
  v.AppName = app.name;
  app.help_name = app.name;
  app.usage = "vurn command line tool";
  app.version = VersionText();
  auto [list, completing] =
      PrepareAutoCompleteArgs(v, args.empty() ? std::vector<std::string>{app.name} : args);
  app.commands = build(v, CommandWord(list, completing));
  app.flags = FrameFlags();
  app.action = WrapAction(v, &AppAction);
  app.out = v.Out;
  for (auto& c : app.commands) setCompletion(*c);

  Err e;
  try {
    e = cli::Run(app, list);
  } catch (const std::bad_alloc&) {
    // Outside input too large to hold ends the command like any failure.
    e = rpc::ErrOutOfMemory;
  }
  if (e) {
    // Whole and in one write: another thread's output (a remote shell's)
    // cannot land inside the line, nor a secret show in it.
    const std::string line = secrets::Scrub("ERROR " + e->Text() + "\n");
    v.Err->write(line.data(), static_cast<std::streamsize>(line.size()));
    v.Err->flush();
  }
  bool upgrading = list.size() > 1 && list[1] == "upgrade";
  if (std::string notice = TakeStoreResetNotice(); !completing && !notice.empty()) {
    v.Err->write(notice.data(), static_cast<std::streamsize>(notice.size()));
  }
  if (!completing && !upgrading) recommendUpdate(v);
  v.Out->flush();
  v.Err->flush();
  return e;
}

}  // namespace vurn
