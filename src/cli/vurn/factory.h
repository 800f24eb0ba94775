// The factories that supply handler parameters. Each serves its own types
// and gives an empty value for every other type, so the invoker asks the
// next one.
#pragma once

#include <memory>

#include "cli/vurn/vurn.h"

namespace vurn {

// Serves the program's logger.
class LoggerFactory : public Factory {
 public:
  explicit LoggerFactory(std::shared_ptr<logging::Logger> logger) : logger_(std::move(logger)) {}
  Result<std::any> Get(cli::Context& ctx, std::type_index type) override;

 private:
  std::shared_ptr<logging::Logger> logger_;
};

// Serves argument records: a new record filled from the running command.
class DecodeArgsFactory : public Factory {
 public:
  Result<std::any> Get(cli::Context& ctx, std::type_index type) override;
};

}  // namespace vurn
