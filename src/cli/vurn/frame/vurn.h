// The central object of a run and the pieces every command is built from:
// the bottom of the frame, which knows neither the commands nor how a run
// goes.
#pragma once

#include <any>
#include <chrono>
#include <functional>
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
  // The one reader of standard input and the terminal's modes and sizes.
  std::shared_ptr<term::Terminal> Term;
  std::vector<std::string> cmdArgs;
  std::string AppName;
  // The release lookup behind the update hint. Empty: a lookup that fails
  // at once.
  LatestVersionLookup latest_version;
  // How long the update hint waits for that lookup.
  std::chrono::milliseconds hint_limit{500};
  // The release index `upgrade` reads; empty: none in this build.
  std::string repo_config_url;
};

}  // namespace vurn
