// The fake platform API of one region: a Server whose routes answer from a Model.
//
//   GET /v3/stacks                                       every stack as a StackInfo
//   GET /v3/stacks/{stack}/services/{service}/inspect    one ServiceInfo
//
// Each group of operations adds its rows in its <group>_routes.cpp
// (platform_routes.h).
// An unknown stack answers 404 with an error text holding "E20001", an
// unknown service 404 with "E20002". Tests replace or add routes with
// Route and Script; a route of the same method and template replaces the
// model's. Thread-safety as for Server and Model.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fake/model.h"
#include "fake/server.h"

namespace vurn::fake {

// One frame of the exec output stream: the stream byte (0 or 1 standard
// output, 2 standard error; tests may send others), three zero bytes, the
// payload's length as 4 bytes most significant first, then the payload.
std::string ExecFrame(uint8_t stream, std::string_view payload);

class FakePlatform : public Server {
 public:
  FakePlatform();
  // Stops first: the routes use the model.
  ~FakePlatform() override;

  Model& model() { return model_; }

 private:
  Model model_;
};

}  // namespace vurn::fake
