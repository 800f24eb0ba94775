/*
 * Checks how the inspect command turns references into lookups and prints what they return as
 * JSON. An ID goes to GetAp, while an IP, a domain or a service goes to SearchAp with its own
 * mode. One reference prints a single object and several print an array. The first test compares
 * exact text and order, and the second makes one lookup or one parse fail and expects no output at
 * all, even when an earlier reference succeeded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/maps/maps.h"
#include "cli/vurn/kit/aps_kit.h"
#include "cli/vurn/kit/mocks.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using ::testing::_;
using ::testing::Return;
using namespace apskit;

// Compared byte for byte, final newline included. It pins that the characters <, > and & are
// escaped, that zero numbers, empty strings and unset times are still written, and that an absent
// list may print as null (httpOkCodes) or as [] (backends).
const char kOne[] = R"({
    "apid": 41,
    "type": "INTERNAL_IP",
    "title": "cart \u003ca\u0026b\u003e",
    "ip": "10.77.0.41",
    "provider": "",
    "bandwidthMbps": 0,
    "trafficBytes": 0,
    "createdAt": "0001-01-01T00:00:00Z",
    "updatedAt": "0001-01-01T00:00:00Z",
    "ports": [
        {
            "proto": "TCP",
            "frontendPort": "8080",
            "backendPort": "80",
            "groupId": 0,
            "sessionTimeoutSec": 0,
            "proxyOptions": {
                "failTimeoutMs": 0,
                "maxFails": 0,
                "nextUpstreamTries": 0,
                "nextUpstreamCond": null
            },
            "healthCheck": {
                "enabled": false,
                "path": "",
                "httpOkCodes": null
            },
            "enabled": false,
            "createdAt": "1970-01-01T00:00:01.5Z",
            "updatedAt": "2026-01-02T03:04:05Z",
            "backends": [],
            "containerOptions": [
                {
                    "ip": "10.77.1.2",
                    "ratio": 1
                },
                {
                    "ip": "10.77.1.3",
                    "ratio": 0.6
                }
            ]
        }
    ]
}
)";

vurnsdk::FullApInfo Internal41() {
  vurnsdk::ApPortInfo port = Port("8080", "80", "TCP");
  // One second and 500000000 nanoseconds give 1970-01-01T00:00:01.5Z, with the trailing zeros of
  // the fraction dropped; the whole second below prints no fraction.
  port.CreatedAt = json::Time::FromUnix(1, 500000000);
  port.UpdatedAt = json::Time::FromUnix(1767323045);
  port.ContainerOptions = {{{"10.77.1.2", 1.0}, {"10.77.1.3", 0.6}}};
  vurnsdk::FullApInfo ap{
      .ApID = 41, .Type = "INTERNAL_IP", .Title = "cart <a&b>", .IP = "10.77.0.41"};
  ap.UserDomains = std::vector<std::string>{};  // empty: left out like an absent one
  ap.Ports = {{port}};
  return ap;
}

TEST(CmdMapsInspectTest, OneObjectOrAnArray) {
  cmdkit::Harness h;
  SuffixIs(h, "gw.kit.test");
  auto mock = h.Mock();
  ON_CALL(*mock, GetAp(_, "41")).WillByDefault(Return(Internal41()));
  auto one = h.Run(CmdMapsInspect, "41");
  EXPECT_EQ(one.status, 0) << ErrText(one.error);
  EXPECT_EQ(one.out, kOne);

  // Three references, one a duplicate: an array in their order; the suffix
  // is read once.
  EXPECT_CALL(*static_cast<cmdkit::MockApp*>(h.fakes.App.get()), GetAppInfo(_))
      .WillOnce(Return(vurnsdk::AppInfo{.Region = "r1"}));
  EXPECT_CALL(*mock, SearchAp(_, "domain", "d42"))
      .WillOnce(Return(vurnsdk::FullApInfo{.ApID = 42, .Type = "DOMAIN", .Domain = "d42"}));
  auto three = h.Run(CmdMapsInspect, "41 d42.gw.kit.test 41");
  EXPECT_EQ(three.status, 0) << ErrText(three.error);
  auto parsed = json::Parse(three.out);
  ASSERT_TRUE(parsed) << three.out;
  ASSERT_TRUE(parsed->is_array());
  // Fatal checks, because the lines below index into the array and would read past its end if an
  // element were missing.
  ASSERT_EQ(parsed->size(), 3u);
  EXPECT_EQ((*parsed)[0]["apid"], 41);
  EXPECT_EQ((*parsed)[1]["apid"], 42);
  EXPECT_EQ((*parsed)[2]["apid"], 41);
  // rfind with position 0 can match only at the start, so this is a prefix test; it pins the
  // indent of four spaces per level inside the array.
  EXPECT_EQ(three.out.rfind("[\n    {\n        \"apid\": 41,", 0), 0u) << three.out;
}

TEST(CmdMapsInspectTest, LookupsAndFailures) {
  struct Case {
    const char* line;
    std::string gates;
    // Selects the mocked call that fails: an empty mode means GetAp with the value, \"-\" means no
    // failing lookup because the reference is refused first, and anything else is the mode passed
    // to SearchAp.
    std::string mode, value;  // the failing lookup
    std::string error;
  };
  const Case cases[] = {
      {"41 007", "gw.kit.test", "", "007",
       "Failed to get info of network access point with ID 007: E9: none"},
      {"10.0.0.1", "gw.kit.test", "ip", "10.0.0.1",
       "Failed to get info of network access point with IP 10.0.0.1: E9: none"},
      {"d41.gw.kit.test.example", "gw.kit.test", "domain", "d41.gw.kit.test.example",
       "Failed to get info of network access point with domain d41.gw.kit.test.example: E9: none"},
      {"shop.example.org", "", "domain", "shop",
       "Failed to get info of network access point with domain shop.example.org: E9: none"},
      {"a&ip=10.1.1.1", "gw.kit.test", "domain", "a&ip=10.1.1.1",
       "Failed to get info of network access point with domain a&ip=10.1.1.1: E9: none"},
      {"shop/cart", "gw.kit.test", "host", "cart.shop",
       "Failed to get info of network access point for service shop/cart: E9: none"},
      {"41 a/b/c", "gw.kit.test", "-", "-", "a/b/c cannot be recognized: bad arguments"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    cmdkit::Harness h;
    SuffixIs(h, c.gates);
    auto mock = h.Mock();
    // WillRepeatedly also accepts no call at all, which the cases that do not start with 41 rely
    // on.
    EXPECT_CALL(*mock, GetAp(_, "41")).WillRepeatedly(Return(Internal41()));
    const auto none = Fail(MakeError("E9: none"));
    if (c.mode.empty()) {
      EXPECT_CALL(*mock, GetAp(_, c.value)).WillOnce(Return(none));
    } else if (c.mode != "-") {
      EXPECT_CALL(*mock, SearchAp(_, c.mode, c.value)).WillOnce(Return(none));
    }
    auto got = h.Run(CmdMapsInspect, c.line);
    EXPECT_EQ(got.status, 255);
    EXPECT_EQ(ErrText(got.error), c.error);
    EXPECT_EQ(got.out, "");
  }
}

}  // namespace
}  // namespace vurn
