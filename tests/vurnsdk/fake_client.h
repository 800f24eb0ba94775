// A platform client signed with AK/SK against a started fake, and the
// fake's latest request: what the group tests share.
#pragma once

#include <memory>

#include "fake/platform.h"
#include "http/transport.h"
#include "vurnsdk/velk_client.h"

namespace vurn::vurnsdk {

inline std::shared_ptr<VelkClient> FakeClient(const fake::FakePlatform& fake) {
  return NewVelkClient({.AccessKey = mac::AccessKey("AK"),
                        .SecretKey = mac::SecretKey("SK"),
                        .Host = fake.BaseUrl(),
                        .Transport = std::make_shared<http::Transport>()});
}

inline fake::Request LastRequest(const fake::FakePlatform& fake) {
  auto reqs = fake.Requests();
  return reqs.empty() ? fake::Request{} : reqs.back();
}

}  // namespace vurn::vurnsdk
