// A platform client signed with AK/SK against a started fake, and the
// fake's latest request: what the platform client's tests share.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "fake/platform.h"
#include "http/transport.h"
#include "vurnsdk/velk_client.h"

namespace vurn::vurnsdk {

// The settings of a platform client signed with AK/SK against `host` over a
// transport of its own; a test changes the fields it is about.
inline VelkConfig FakeConfig(std::string host, std::string user_agent = "") {
  return {.AccessKey = mac::AccessKey("AK"),
          .SecretKey = mac::SecretKey("SK"),
          .Host = std::move(host),
          .UserAgent = std::move(user_agent),
          .Transport = std::make_shared<http::Transport>()};
}

inline std::shared_ptr<VelkClient> FakeClient(const fake::FakePlatform& fake) {
  return NewVelkClient(FakeConfig(fake.BaseUrl()));
}

inline fake::Request LastRequest(const fake::FakePlatform& fake) {
  auto reqs = fake.Requests();
  return reqs.empty() ? fake::Request{} : reqs.back();
}

}  // namespace vurn::vurnsdk
