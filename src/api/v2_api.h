// The second-generation API's interface as the commands reach it; its
// client (api/client.h) implements it directly.
#pragma once

#include <string>

#include "api/service_records.h"
#include "base/error.h"
#include "context/context.h"

namespace vurn::api {

class V2API {
 public:
  virtual ~V2API() = default;
  virtual Result<ServiceGetSpec> GetService(const context::Ctx& ctx, const std::string& name) = 0;
  virtual Result<ServicesInfo> ListServices(const context::Ctx& ctx) = 0;
};

}  // namespace vurn::api
