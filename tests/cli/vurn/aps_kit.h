// Shared set-up of the access point command tests: the account side that
// gives the system domain suffix, and records built the way the platform
// answers them.
#pragma once

#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/vurn/kit/cmdkit.h"
#include "vurnsdk/account_records.h"
#include "vurnsdk/ap_records.h"

namespace vurn::apskit {

using ::testing::_;
using ::testing::Return;

// The current app is in region r1, whose "gates" product is `gates`
// (nullopt: the region has no such product). `fail` makes GetRegion fail.
inline void SuffixIs(cmdkit::Harness& h, std::optional<std::string> gates, bool fail = false) {
  auto app = h.AppMock();
  auto root = h.RootAppMock();
  vurnsdk::AppInfo info{.URI = "kit.main", .Region = "r1"};
  ON_CALL(*app, GetAppInfo(_)).WillByDefault(Return(info));
  vurnsdk::RegionInfo region{.Name = "r1"};
  if (gates) region.Products = std::map<std::string, std::string>{{"gates", *gates}};
  if (fail) {
    ON_CALL(*root, GetRegion(_, "r1")).WillByDefault(Return(Fail(MakeError("region down"))));
  } else {
    ON_CALL(*root, GetRegion(_, "r1")).WillByDefault(Return(region));
  }
}

inline vurnsdk::ApBackendInfo Backend(std::string stack, std::string service, int64_t weight = 0) {
  return {.Stack = std::move(stack), .Service = std::move(service), .DefaultWeight = weight};
}

inline vurnsdk::ApPortInfo Port(std::string front, std::string back, std::string proto,
                                std::vector<vurnsdk::ApBackendInfo> backends = {}) {
  vurnsdk::ApPortInfo p{.Proto = std::move(proto), .FPort = std::move(front),
                        .BPort = std::move(back)};
  p.Backends = std::move(backends);
  return p;
}

}  // namespace vurn::apskit
