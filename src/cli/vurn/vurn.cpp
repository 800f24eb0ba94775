/*
 * Carries one command line from raw arguments to the returned error. Run fills in missing streams,
 * logger and terminal, builds the command tree, gives the application and its commands the same
 * frame options, prepares the arguments for completion and dispatches. The update hint comes after
 * the command: its lookup runs on a detached thread that shares one locked slot with the caller,
 * who waits for it 500 ms at most.
 */
#include "cli/vurn/vurn.h"

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "cli/vurn/autocomplete.h"
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"
#include "cli/utils/errors/errors.h"
#include "cli/vurn/env/env.h"
#include "cli/utils/decode/times.h"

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

Err AppAction(Vurn&, cli::Context& ctx) {
  cli::ShowAppHelp(ctx);
  return nullptr;
}

}  // namespace

// Adds the frame's options to a command and every command below it.
void setCompletion(cli::Command& cmd) {
  // Each command gets pointers to the same static option records, not copies of its own.
  for (auto& f : FrameFlags()) cmd.flags.push_back(f);
  cmd.hide_help = true;
  for (auto& sub : cmd.subcommands) setCompletion(*sub);
}

Result<CliVersion> GetLatestVersionWithTimeout(Vurn& v, std::chrono::milliseconds limit) {
  if (!v.latest_version) return Fail(MakeError("fail to get latest version"));
  // One slot, written once by the worker; the worker never waits for us.
  struct Box {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Result<CliVersion>> outcome;
  };
  // Owned by both sides: after a time-out the caller returns, and a late worker still finds a live
  // mutex and slot.
  auto box = std::make_shared<Box>();
  std::thread([box, lookup = v.latest_version] {
    auto got = lookup();
    std::lock_guard<std::mutex> lock(box->mu);
    box->outcome = std::move(got);
    box->cv.notify_one();
  }).detach();
  std::unique_lock<std::mutex> lock(box->mu);
  // The predicate is tested before waiting too, so an outcome stored before this point is not
  // missed.
  if (!box->cv.wait_for(lock, limit, [&] { return box->outcome.has_value(); })) {
    return Fail(errors::Newf("timeout for {}", decode::FormatDuration(limit)));
  }
  return std::move(*box->outcome);
}

void recommendUpdate(Vurn& v) {
  auto current = ParseCliVersion(VersionNumber);
  if (!current) {
    v.Logger->Debug("fetch version error", {{"error", ErrText(current.error())}});
    return;
  }
  auto latest = GetLatestVersionWithTimeout(v, std::chrono::milliseconds(500));
  if (!latest) {
    v.Logger->Debug("fetch version error", {{"error", ErrText(latest.error())}});
    return;
  }
  if (current->LessThan(*latest)) {
    *v.Err << fmt::format(
        "vurn {} is now available (current: {}). Use '{} upgrade' to upgrade to latest "
        "version.\n",
        latest->String(), VersionNumber, v.AppName);
  }
}

std::string BaseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // Only an empty path gets here empty; the loop above keeps a lone "/".
  if (p.empty()) return "vurn";
  size_t slash = p.rfind('/');
  // "/usr/bin/vurn/" has lost its last slash by now and gives "vurn"; "/" stays "/".
  return slash == std::string::npos || p.size() == 1 ? p : p.substr(slash + 1);
}

Err Run(Vurn& v, const std::vector<std::string>& args) {
  // Defaults are set before the tree is built, since the builders receive v; members the caller
  // has set are kept.
  if (!v.Logger) v.Logger = std::make_shared<logging::Logger>(&std::cerr);
  if (!v.In) v.In = &std::cin;
  if (!v.Term) v.Term = term::SystemTerminal();
  if (!v.Out) v.Out = &std::cout;
  if (!v.Err) v.Err = &std::cerr;

  cli::App app;
  app.name = BaseName(args.empty() ? "" : args[0]);
  v.AppName = app.name;
  app.help_name = app.name;
  app.usage = "vurn command line tool";
  app.version = VersionText();
  app.commands = BuildCommandTree(v);
  app.flags = FrameFlags();
  app.action = WrapAction(v, &AppAction);
  app.out = v.Out;
  for (auto& c : app.commands) setCompletion(*c);

  // Without arguments the list still starts with a program name, here "vurn" from BaseName's empty
  // case.
  auto [list, completing] = PrepareAutoCompleteArgs(v, args.empty() ? std::vector<std::string>{app.name} : args);
  Err e = cli::Run(app, list);
  if (e) *v.Err << "ERROR " << e->Text() << "\n";
  bool upgrading = list.size() > 1 && list[1] == "upgrade";
  if (!completing && !upgrading) recommendUpdate(v);
  v.Out->flush();
  v.Err->flush();
  return e;
}

}  // namespace vurn
