// The central object of a run and the pieces every command is built from.
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <typeindex>
#include <vector>

#include "base/error.h"
#include "cli/parser/parser.h"
#include "cli/utils/term/terminal.h"
#include "cli/vurn/env/version.h"
#include "logging/logger.h"

namespace vurn {

// Supplies handler parameters by type. Get gives a value (an std::any holding
// exactly the parameter's type), an empty std::any when the type is not this
// factory's, or an error that ends the command.
class Factory {
 public:
  virtual ~Factory() = default;
  virtual Result<std::any> Get(cli::Context& ctx, std::type_index type) = 0;
};

// Looks up the newest release of the program's track, however long it takes.
using LatestVersionLookup = std::function<Result<CliVersion>()>;

// One per process. Every command builder and handler takes it first.
struct Vurn {
  std::vector<std::shared_ptr<Factory>> Factories;
  std::shared_ptr<logging::Logger> Logger;
  std::ostream* Out = nullptr;
  std::ostream* Err = nullptr;
  std::istream* In = nullptr;
  // The one reader of standard input and the terminal's modes and sizes.
  std::shared_ptr<term::Terminal> Term;
  std::vector<std::string> cmdArgs;
  std::string AppName;
  // The release lookup behind the update hint. Empty: a lookup that fails
  // at once.
  LatestVersionLookup latest_version;
};

// Runs one command: builds the tree, dispatches, writes "ERROR <text>" to Err
// on failure, then the update hint (not for completion requests or
// `upgrade`). Returns the command's error.
vurn::Err Run(Vurn& v, const std::vector<std::string>& args);

// The program's name as invoked: the last element of the path ("vurn" for an
// empty path).
std::string BaseName(const std::string& path);

}  // namespace vurn

namespace vurn {

// Runs the release lookup on a task of its own and waits at most `limit`:
// its outcome, or "timeout for <limit>" when the limit passes first. A late
// lookup is abandoned; it keeps nothing of the caller's alive.
Result<CliVersion> GetLatestVersionWithTimeout(Vurn& v, std::chrono::milliseconds limit);

// Adds the frame's options (completion word, index and request, help) to a
// command and all its subcommands, in place.
void setCompletion(cli::Command& cmd);

// The update hint: after a command, one line on Err when a newer release of
// the track exists. Never fails; its own failures are a debug entry only.
void recommendUpdate(Vurn& v);

}  // namespace vurn
