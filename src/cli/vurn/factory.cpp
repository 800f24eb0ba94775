/*
 * Answers requests for handler parameters by type, giving either the one shared logger or an
 * argument record made from the running command.
 */
#include "cli/vurn/factory.h"

#include "cli/vurn/records.h"

namespace vurn {

Result<std::any> LoggerFactory::Get(cli::Context&, std::type_index type) {
  if (type != std::type_index(typeid(std::shared_ptr<logging::Logger>))) return std::any();
  return std::any(logger_);
}

Result<std::any> DecodeArgsFactory::Get(cli::Context& ctx, std::type_index type) {
  RecordMaker make = FindRecord(type);
  if (!make) return std::any();
  return make(ctx);
}

}  // namespace vurn
