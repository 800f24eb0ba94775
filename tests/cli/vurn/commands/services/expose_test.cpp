/*
 * Tests CmdServicesExpose, which makes a service reachable through an access point, and
 * CmdServicesUnexpose, which takes it off again. Expose checks its arguments, inspects the
 * service, finds or creates the access point and then opens a port on it. Platform mocks these
 * calls for the expose tests and records the bodies of CreateAp and SetApPort, which are compared
 * with text built by Create and PortBody. The unexpose tests set up their own mock, because there
 * the order of the calls is part of what is checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/services/services.h"
#include "cli/vurn/kit/aps_kit.h"
#include "json/record.h"
#include "rpc/error_info.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using ::testing::_;
using ::testing::Return;
using namespace apskit;

// The platform's "not found" answer.
Err NotFound() {
  // The code 404 is set along with the text: expose answers this error by creating an access
  // point, whereas another failure of the same search ends the command.
  auto e = std::make_shared<rpc::ErrorInfo>();
  e->Code = 404;
  e->Err = "E404: no access point";
  return e;
}

// Expected SetApPort body with a single backend at weight 10000. The protocol appears as the
// command sends it, so udp typed in lower case stays lower case.
std::string PortBody(const std::string& proto, int64_t backend_port, const std::string& stack,
                     const std::string& service) {
  return R"({"proto":")" + proto + R"(","backendPort":)" + std::to_string(backend_port) +
         R"(,"sessionTimeoutSec":0,"proxyOptions":null,"healthCheck":null,"backends":[)" +
         R"({"stack":")" + stack + R"(","service":")" + service + R"(","weight":10000}]})";
}

// Every run: services shop/cart and default/front exist; SetApPort bodies
// are recorded as "apid port body".
struct Platform {
  // Sets defaults with ON_CALL and no expectations, so a test can still add its own call counts or
  // override an answer. Such overrides have to come after construction, because gmock prefers the
  // newest matching rule.
  explicit Platform(cmdkit::Harness& h) : mock(h.Mock()) {
    SuffixIs(h, "gw.kit.test");
    // The general failure comes first and the two known services after it. In the reverse order it
    // would hide them, and no service would exist.
    ON_CALL(*mock, GetServiceInspect(_, _, _)).WillByDefault(Return(Fail(MakeError("E20002"))));
    ON_CALL(*mock, GetServiceInspect(_, "shop", "cart"))
        .WillByDefault(Return(vurnsdk::ServiceInfo{}));
    ON_CALL(*mock, GetServiceInspect(_, "default", "front"))
        .WillByDefault(Return(vurnsdk::ServiceInfo{}));
    ON_CALL(*mock, SetApPort(_, _, _, _))
        .WillByDefault([this](auto&, const std::string& apid, const std::string& port,
                              const vurnsdk::SetApPortArgs& a) {
          ports.push_back(apid + " " + port + " " + json::Encode(a).value_or(""));
          return Err();
        });
    // Each created access point gets id 50, one IP and one domain, whatever type was asked for;
    // the type shows in the recorded body.
    ON_CALL(*mock, CreateAp(_, _)).WillByDefault([this](auto&, const vurnsdk::CreateApArgs& a) {
      created.push_back(json::Encode(a).value_or(""));
      return vurnsdk::ListApInfo{
          .ApID = "50", .IP = "10.77.0.50", .Domains = std::vector<std::string>{"d50"}};
    });
  }
  // NiceMock keeps calls without an expectation from printing warnings.
  std::shared_ptr<::testing::NiceMock<vurnsdk::MockVelkClient>> mock;
  std::vector<std::string> ports;
  std::vector<std::string> created;
};

// Expected CreateAp body. Bandwidth, authentication and the uid lists are fixed at their empty
// values, since the tests below pass no options for them.
std::string Create(const std::string& type, const std::string& provider, const std::string& unit,
                   const std::string& host, const std::string& title) {
  return R"({"type":")" + type + R"(","provider":")" + provider +
         R"(","bandwidthMbps":0,"unitType":")" + unit + R"(","host":")" + host + R"(","title":")" +
         title + R"(","requireAuth":"","uidWhiteList":null,"uidBlackList":null})";
}

TEST(CmdServicesExposeTest, InternalIp) {
  struct Case {
    const char* name;
    std::string line;
    // The platform's answer to the search by host, which decides whether an access point is reused
    // or created.
    Result<vurnsdk::FullApInfo> search;
    std::vector<std::string> created;
    std::vector<std::string> ports;
    std::string out;
    std::string error;
  };
  const vurnsdk::FullApInfo found{.ApID = 41, .IP = "10.77.0.41"};
  const std::string kFoundLine =
      "Set internal access point 10.77.0.41:80 (cart.shop:80)=>shop/cart:80 on TCP\n";
  // The host is service.stack, so shop/cart is cart.shop and a bare front is front.default. In the
  // second row 8080 is the service's port and 90 the one opened on the new access point 50. A
  // successful answer with a zero ApID counts as not found and creates one too, while E500 stops
  // the command before it creates or opens anything.
  const Case cases[] = {
      {"found again by host",
       "shop/cart:80",
       found,
       {},
       {"41 80 " + PortBody("TCP", 80, "shop", "cart")},
       kFoundLine,
       ""},
      {"404 creates",
       "front:8080 --ap-port 90 --proto udp --title t",
       Fail(NotFound()),
       {Create("INTERNAL_IP", "", "", "front.default", "t")},
       {"50 90 " + PortBody("udp", 8080, "default", "front")},
       "Set internal access point 10.77.0.50:90 (front.default:90)=>front:8080 on udp\n",
       ""},
      {"200 without an access point creates",
       "shop/cart:80",
       vurnsdk::FullApInfo{},
       {Create("INTERNAL_IP", "", "", "cart.shop", "")},
       {"50 80 " + PortBody("TCP", 80, "shop", "cart")},
       "Set internal access point 10.77.0.50:80 (cart.shop:80)=>shop/cart:80 on TCP\n",
       ""},
      {"another failure creates nothing",
       "shop/cart:80",
       Fail(MakeError("E500: busy")),
       {},
       {},
       "",
       "failed to expose shop/cart to internal IP: E500: busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cmdkit::Harness h;
    Platform run(h);
    // One search by host is required in each row, including those that go on to create.
    EXPECT_CALL(*run.mock, SearchAp(_, "host", _)).WillOnce(Return(c.search));
    auto got = h.Run(CmdServicesExpose, c.line);
    EXPECT_EQ(ErrText(got.error), c.error);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(run.created, c.created);
    EXPECT_EQ(run.ports, c.ports);
  }

  cmdkit::Harness h;
  Platform run(h);
  ON_CALL(*run.mock, SearchAp(_, _, _)).WillByDefault(Return(found));
  // The platform's own text, E6: full, does not reach the user; a fixed message naming the service
  // takes its place.
  ON_CALL(*run.mock, SetApPort(_, _, _, _)).WillByDefault(Return(MakeError("E6: full")));
  auto refused = h.Run(CmdServicesExpose, "shop/cart:80");
  EXPECT_EQ(ErrText(refused.error),
            "failed to expose shop/cart to internal IP: Failed to open listening port for service "
            "shop/cart");
}

TEST(CmdServicesExposeTest, PublicTargets) {
  struct Case {
    std::string line;
    std::vector<std::string> created;
    std::vector<std::string> ports;
    std::string out;
  };
  // For a domain the port is fixed at 80 with HTTP, so --proto udp and --ap-port 9 have no effect
  // on the request, while the title is used. A public IP honours --ap-port (81) and sends the unit
  // type as typed. The two blanks after "provided by" surround a provider that is empty here.
  const Case cases[] = {
      {"shop/cart:8080 --publish-to domain --proto udp --ap-port 9 --title t",
       {Create("DOMAIN", "", "", "", "t")},
       {"50 80 " + PortBody("HTTP", 8080, "shop", "cart")},
       "Set public domain d50.gw.kit.test => shop/cart:8080\n"},
      {"front:80 --publish-to public_ip --unit-type bw_1m --ap-port 81",
       {Create("PUBLIC_IP", "", "bw_1m", "", "")},
       {"50 81 " + PortBody("TCP", 80, "default", "front")},
       "Set public IP provided by  10.77.0.50:81 => front:80 on TCP\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    cmdkit::Harness h;
    Platform run(h);
    // Public targets create an access point without looking for an existing one.
    EXPECT_CALL(*run.mock, SearchAp(_, _, _)).Times(0);
    auto got = h.Run(CmdServicesExpose, c.line);
    EXPECT_EQ(got.status, 0) << ErrText(got.error);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(run.created, c.created);
    EXPECT_EQ(run.ports, c.ports);
  }

  // A domain with no domains, and one whose suffix cannot be read after it
  // was made.
  cmdkit::Harness h;
  Platform run(h);
  // With no domain in the answer, the success line leaves the name out and the command still
  // succeeds.
  ON_CALL(*run.mock, CreateAp(_, _)).WillByDefault(Return(vurnsdk::ListApInfo{.ApID = "51"}));
  EXPECT_EQ(h.Run(CmdServicesExpose, "front:80 --publish-to domain").out,
            "Set public domain => front:80\n");
  cmdkit::Harness h2;
  Platform run2(h2);
  // Must follow the Platform constructor, which has already set a working suffix on this harness.
  SuffixIs(h2, "gw.kit.test", /*fail=*/true);
  auto down = h2.Run(CmdServicesExpose, "front:80 --publish-to domain");
  EXPECT_EQ(ErrText(down.error), "failed to expose front to public domain: region down");
  EXPECT_EQ(down.out, "");
  // The port was opened before the suffix was read, so it stays recorded although the command
  // fails and prints nothing.
  EXPECT_EQ(run2.ports.size(), 1u);
}

TEST(CmdServicesExposeTest, ChecksInOrder) {
  struct Case {
    std::string line;
    // Whether the run gets as far as asking the platform about the service.
    bool inspected;
    std::string error;
  };
  // The rows follow the order of the checks: argument count, SERVICE:PORT form, service name, port
  // number, existence, publish type, unit type. Ports 0 and 65536 are both refused. The publish
  // type must match exactly, so DOMAIN and public-ip are not accepted for domain and public_ip.
  const Case cases[] = {
      {"", false, "fail to parse args: too few arguments"},
      {"web", false, "Failed to expose service, bad format of service and port specification"},
      {"a:b:c", false, "Failed to expose service, bad format of service and port specification"},
      {"a/b/c:80", false, "Failed to expose service: a/b/c cannot be recognized: bad arguments"},
      {"web:0", false, "Bad port number: 0"},
      {"web:65536", false, "Bad port number: 65536"},
      {"web:-1", false, "Bad port number: -1"},
      {"web:http", false, "Bad port number: http"},
      {"shop/nope:80", true, "Service shop/nope does not exist"},
      {"shop/cart:80 --publish-to DOMAIN", true,
       "Cannot publish to public as type DOMAIN , not supported or invalid."},
      {"shop/cart:80 --publish-to public-ip", true,
       "Cannot publish to public as type public-ip , not supported or invalid."},
      {"shop/cart:80 --publish-to public_ip", true,
       "Must specify unit type when publish to public IP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    cmdkit::Harness h;
    Platform run(h);
    // An expectation without an action falls back to the ON_CALL answers in Platform, so shop/nope
    // is still missing and shop/cart still exists.
    EXPECT_CALL(*run.mock, GetServiceInspect(_, _, _)).Times(c.inspected ? 1 : 0);
    EXPECT_CALL(*run.mock, CreateAp(_, _)).Times(0);
    EXPECT_CALL(*run.mock, SearchAp(_, _, _)).Times(0);
    auto got = h.Run(CmdServicesExpose, c.line);
    EXPECT_EQ(got.status, 255);
    EXPECT_EQ(ErrText(got.error), c.error);
  }
}

TEST(CmdServicesUnexposeTest, RemovesTheServiceFromItsPorts) {
  cmdkit::Harness h;
  auto mock = h.Mock();
  vurnsdk::FullApInfo ap{.ApID = 41};
  // Unexposing shop/cart:80 looks at ports whose backend port is 80 and drops shop/cart from their
  // lists. Port 80 is left with nothing and is deleted, and 81 keeps front. Port 82 never had the
  // service but is sent again with its list unchanged, and 83, empty from the start, is deleted.
  // Port 84 leads to 8080 and is left alone. In 85 other/cart and shop/carts each match in one
  // part only, so both stay.
  ap.Ports = {{
      Port("80", "80", "TCP", {Backend("shop", "cart", 5)}),
      Port("81", "80", "TCP", {Backend("shop", "cart", 5), Backend("default", "front", 3)}),
      Port("82", "80", "HTTP", {Backend("default", "front", 7)}),
      Port("83", "80", "TCP"),
      Port("84", "8080", "TCP", {Backend("shop", "cart", 5)}),
      Port("85", "80", "TCP", {Backend("other", "cart", 2), Backend("shop", "carts", 1)}),
  }};
  ::testing::InSequence seq;
  // The sequence declared above makes the order binding from here on: list, fetch, then the ports
  // in the order they are stored.
  EXPECT_CALL(*mock, ListAps(_, ::testing::Field(&vurnsdk::ListApsArgs::Service, "shop/cart")))
      .WillOnce(Return(std::vector<vurnsdk::ListApInfo>{{.ApID = "41"}}));
  EXPECT_CALL(*mock, GetAp(_, "41")).WillOnce(Return(ap));
  EXPECT_CALL(*mock, DeleteApPort(_, "41", "80")).WillOnce(Return(Err()));
  std::vector<std::string> bodies;
  // Shared by the three SetApPort expectations; bodies is captured by reference, so they all
  // append to one list.
  auto record = [&](auto&, auto&, const std::string& port, const vurnsdk::SetApPortArgs& a) {
    bodies.push_back(port + " " + json::Encode(a).value_or(""));
    return Err();
  };
  EXPECT_CALL(*mock, SetApPort(_, "41", "81", _)).WillOnce(record);
  EXPECT_CALL(*mock, SetApPort(_, "41", "82", _)).WillOnce(record);
  EXPECT_CALL(*mock, DeleteApPort(_, "41", "83")).WillOnce(Return(Err()));
  // Port 84 has no expectation. Because SetApPort and DeleteApPort have expectations for other
  // ports, a call for 84 would match none of them and fail the test.
  EXPECT_CALL(*mock, SetApPort(_, "41", "85", _)).WillOnce(record);
  auto got = h.Run(CmdServicesUnexpose, "shop/cart:80");
  EXPECT_EQ(got.status, 0) << ErrText(got.error);
  EXPECT_EQ(got.out, "");
  // The request carries the remaining backends and leaves the other fields empty or zero; the
  // protocol, for example, is not repeated from the stored port.
  const std::string kEmpty =
      R"({"proto":"","backendPort":0,"sessionTimeoutSec":0,"proxyOptions":null,)"
      R"("healthCheck":null,"backends":)";
  EXPECT_EQ(bodies, (std::vector<std::string>{
                        "81 " + kEmpty + R"([{"stack":"default","service":"front","weight":3}]})",
                        "82 " + kEmpty + R"([{"stack":"default","service":"front","weight":7}]})",
                        "85 " + kEmpty +
                            R"([{"stack":"other","service":"cart","weight":2},)"
                            R"({"stack":"shop","service":"carts","weight":1}]})"}));
}

TEST(CmdServicesUnexposeTest, Failures) {
  struct Case {
    std::string line;
    std::string error;
  };
  // The first five rows fail while the argument is parsed. The last is well formed, so it reaches
  // the platform and reports the failed listing.
  const Case cases[] = {
      {"web", "Bad format of service and port, should be SERVICE:PORT"},
      {"a/b/c:80", "Bad format of service name: a/b/c cannot be recognized: bad arguments"},
      {"web:0", "Invalid port number: 0"},
      {"web:65536", "Invalid port number: 65536"},
      {"web:x", "Invalid port number: x"},
      {"web:80", "Failed to unexpose web:80: E2: down"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    cmdkit::Harness h;
    auto mock = h.Mock();
    ON_CALL(*mock, ListAps(_, _)).WillByDefault(Return(Fail(MakeError("E2: down"))));
    // Proves that a bad argument is refused before the platform is asked; the call in the last row
    // takes its answer from the ON_CALL above.
    EXPECT_CALL(*mock, ListAps(_, _)).Times(c.line == "web:80" ? 1 : 0);
    auto got = h.Run(CmdServicesUnexpose, c.line);
    EXPECT_EQ(ErrText(got.error), c.error);
  }
}

}  // namespace
}  // namespace vurn
