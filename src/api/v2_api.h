// The second-generation API's interface, which its client implements
// directly.
#pragma once

#include <string>

#include "base/error.h"
#include "context/context.h"

namespace vurn::api {

struct ServiceGetSpec;
struct ServicesInfo;

class V2API {
 public:
  virtual ~V2API() = default;
  virtual Result<ServiceGetSpec> GetService(const context::Ctx& ctx, const std::string& name) = 0;
  virtual Result<ServicesInfo> ListServices(const context::Ctx& ctx) = 0;
};

}  // namespace vurn::api
