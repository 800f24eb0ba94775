// Shared set-up of the access point command tests: the account side that
// gives the system domain suffix, and records built the way the platform
// answers them.
#pragma once

#include <gmock/gmock.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/vurn/kit/cmdkit.h"
#include "cli/vurn/kit/mocks.h"
#include "json/record.h"
#include "vurnsdk/account_records.h"
#include "vurnsdk/ap_records.h"
#include "vurnsdk/mock_velk_client.h"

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
  vurnsdk::ApPortInfo p{
      .Proto = std::move(proto), .FPort = std::move(front), .BPort = std::move(back)};
  p.Backends = std::move(backends);
  return p;
}

// The access points of the port, domain and health tests, served by the mock: 41 (internal
// IP 10.77.0.41: port 80 to shop/cart, port 81 without backends, the range
// 8000-8100), 42 (domain d42 with the custom domain shop.example.org, port 80
// to front) and 43 (public IP 203.0.113.43, no port); the suffix is
// "gw.kit.test". Every call is noted in `calls`, in order: "GetRegion r1",
// "GetAp 41", "SearchAp domain d42", and the writes with their path values
// and JSON bodies ("SetApPort 41 80 {...}"). Lookups of anything else fail
// with "E30001: not found"; writes succeed unless a test says otherwise.
struct ApWorld {
  std::vector<std::string> calls;
  std::shared_ptr<::testing::NiceMock<vurnsdk::MockVelkClient>> mock;
  std::shared_ptr<::testing::NiceMock<cmdkit::MockRootApp>> root;
};

inline vurnsdk::FullApInfo WorldAp(int64_t id) {
  vurnsdk::FullApInfo ap{.ApID = id};
  if (id == 41) {
    ap.Type = "INTERNAL_IP";
    ap.IP = "10.77.0.41";
    ap.Ports = {{Port("80", "8080", "TCP", {Backend("shop", "cart", 10000)}),
                 Port("81", "81", "TCP"), Port("8000-8100", "8000-8100", "TCP")}};
  } else if (id == 42) {
    ap.Type = "DOMAIN";
    ap.Domain = "d42";
    ap.UserDomains = std::vector<std::string>{"shop.example.org"};
    ap.Ports = {{Port("80", "80", "HTTP", {Backend("default", "front", 10000)})}};
  } else {
    ap.Type = "PUBLIC_IP";
    ap.IP = "203.0.113.43";
  }
  return ap;
}

inline std::shared_ptr<ApWorld> ServeWorld(cmdkit::Harness& h) {
  auto w = std::make_shared<ApWorld>();
  auto* calls = &w->calls;  // the world outlives every run that calls
  auto app = h.AppMock();
  auto root = w->root = h.RootAppMock();
  ON_CALL(*app, GetAppInfo(_))
      .WillByDefault(Return(vurnsdk::AppInfo{.URI = "kit.main", .Region = "r1"}));
  ON_CALL(*root, GetRegion(_, _)).WillByDefault([calls](auto&, const std::string& name) {
    calls->push_back("GetRegion " + name);
    return vurnsdk::RegionInfo{
        .Name = name, .Products = std::map<std::string, std::string>{{"gates", "gw.kit.test"}}};
  });
  w->mock = h.Mock();
  auto& m = *w->mock;
  auto missing = [] { return Result<vurnsdk::FullApInfo>(Fail(MakeError("E30001: not found"))); };
  ON_CALL(m, GetAp(_, _)).WillByDefault([calls, missing](auto&, const std::string& id) {
    calls->push_back("GetAp " + id);
    if (id == "41" || id == "42" || id == "43") {
      return Result<vurnsdk::FullApInfo>(WorldAp(id[1] - '0' + 40));
    }
    return missing();
  });
  ON_CALL(m, SearchAp(_, _, _))
      .WillByDefault([calls, missing](auto&, const std::string& mode, const std::string& value) {
        calls->push_back("SearchAp " + mode + " " + value);
        if (mode == "ip" && value == "10.77.0.41") return Result<vurnsdk::FullApInfo>(WorldAp(41));
        if (mode == "domain" && (value == "d42" || value == "shop.example.org")) {
          return Result<vurnsdk::FullApInfo>(WorldAp(42));
        }
        if (mode == "ip" && value == "203.0.113.43")
          return Result<vurnsdk::FullApInfo>(WorldAp(43));
        if (mode == "host" && value == "cart.shop") return Result<vurnsdk::FullApInfo>(WorldAp(41));
        return missing();
      });
  auto body = [](const auto& b) { return json::Encode(b).value_or("?"); };
  ON_CALL(m, SetApPort(_, _, _, _))
      .WillByDefault([calls, body](auto&, auto& id, auto& port, auto& b) {
        calls->push_back("SetApPort " + id + " " + port + " " + body(b));
        return Err();
      });
  ON_CALL(m, SetApPortRange(_, _, _, _, _))
      .WillByDefault([calls, body](auto&, auto& id, auto& from, auto& to, auto& b) {
        calls->push_back("SetApPortRange " + id + " " + from + " " + to + " " + body(b));
        return Err();
      });
  ON_CALL(m, DeleteApPort(_, _, _)).WillByDefault([calls](auto&, auto& id, auto& port) {
    calls->push_back("DeleteApPort " + id + " " + port);
    return Err();
  });
  ON_CALL(m, DeleteApPortRange(_, _, _, _))
      .WillByDefault([calls](auto&, auto& id, auto& from, auto& to) {
        calls->push_back("DeleteApPortRange " + id + " " + from + " " + to);
        return Err();
      });
  ON_CALL(m, ApSetContainer(_, _, _, _))
      .WillByDefault([calls, body](auto&, auto& id, auto& port, auto& b) {
        calls->push_back("ApSetContainer " + id + " " + port + " " + body(b));
        return Err();
      });
  ON_CALL(m, UpdateAp(_, _, _)).WillByDefault([calls, body](auto&, auto& id, auto& b) {
    calls->push_back("UpdateAp " + id + " " + body(b));
    return Err();
  });
  ON_CALL(m, PublishUserDomain(_, _, _)).WillByDefault([calls, body](auto&, auto& id, auto& b) {
    calls->push_back("PublishUserDomain " + id + " " + body(b));
    return Err();
  });
  ON_CALL(m, UnpublishUserDomain(_, _, _)).WillByDefault([calls, body](auto&, auto& id, auto& b) {
    calls->push_back("UnpublishUserDomain " + id + " " + body(b));
    return Err();
  });
  return w;
}

}  // namespace vurn::apskit
