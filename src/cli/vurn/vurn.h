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

using LatestVersionLookup = std::function<Result<CliVersion>(std::chrono::milliseconds limit)>;

// One per process. Every command builder and handler takes it first.
struct Vurn {
  std::vector<std::shared_ptr<Factory>> Factories;
  std::shared_ptr<logging::Logger> Logger;
  std::ostream* Out = nullptr;
  std::ostream* Err = nullptr;
  std::istream* In = nullptr;
  std::vector<std::string> cmdArgs;
  std::string AppName;
  // The release lookup behind the update hint; it must return within the
  // limit (plus scheduling). Empty: a lookup that fails at once.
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
