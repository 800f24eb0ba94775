// The fake platform API of one region: a Server whose routes answer from a Model.
//
//   GET /v3/stacks                                       every stack as a StackInfo
//   GET /v3/stacks/{stack}/services/{service}/inspect    one ServiceInfo
//
// An unknown stack answers 404 with an error text holding "E20001", an
// unknown service 404 with "E20002". Tests replace or add routes with
// Route and Script; a route of the same method and template replaces the
// model's. Thread-safety as for Server and Model.
#pragma once

#include "fake/model.h"
#include "fake/server.h"

namespace vurn::fake {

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
