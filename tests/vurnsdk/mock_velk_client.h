// A GoogleMock VelkClient for command tests that only need the calls made
// and their answers; tests where the wire matters use the fake platform. The
// operations stand in the sections and order of velk_client.h.
#pragma once

#include <gmock/gmock.h>

#include "vurnsdk/velk_client.h"

namespace vurn::vurnsdk {

class MockVelkClient : public VelkClient {
 public:
  MOCK_METHOD(const VelkConfig&, GetConfig, (), (const, override));

  // Stacks and services.
  MOCK_METHOD(Result<std::vector<StackInfo>>, ListStacks, (const context::Ctx& ctx), (override));
  MOCK_METHOD(Result<ServiceInfo>, GetServiceInspect,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service),
              (override));
};

}  // namespace vurn::vurnsdk
