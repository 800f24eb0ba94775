/*
 * Runs the health check command against a mocked platform and compares its error, its output and,
 * in the first test, the ordered log of calls. ServeWorld builds the access points and ServeHealth
 * then adds the health answers, both writing to one log. The command works through its arguments
 * in turn and prints its table only at the end, so an error leaves no rows. The second test covers
 * malformed answers, platform errors and a failed region lookup.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/maps/maps.h"
#include "cli/vurn/kit/aps_kit.h"

namespace vurn {
namespace {

using namespace apskit;
using Calls = std::vector<std::string>;
using Health = std::map<std::string, std::string>;

// The world's health checks noted as "GetHealthcheck APID PORT": port 80 of
// 41 has two containers of shop/cart, port 80 of 42 one of default/front;
// any other port answers an empty map.
void ServeHealth(ApWorld& w) {
  // The lambda holds a plain pointer into the world, so the world must outlive the last call on
  // the mock. Sharing its log lets a case check the order of health checks and lookups together.
  auto* calls = &w.calls;
  ON_CALL(*w.mock, GetHealthcheck(_, _, _))
      .WillByDefault([calls](auto&, const std::string& id, const std::string& port) {
        calls->push_back("GetHealthcheck " + id + " " + port);
        if (id == "41" && port == "80") {
          return Result<Health>(
              Health{{"10.77.1.2.cart.shop", "healthy"}, {"10.77.1.3.cart.shop", "unhealthy"}});
        }
        if (id == "42" && port == "80")
          return Result<Health>(Health{{"10.77.2.5.front.default", "ok"}});
        return Result<Health>(Health{});
      });
}

TEST(CmdMapsHealthCheckTest, RowsInTheOrderOfArgumentsAndPorts) {
  struct Case {
    std::string line;
    Calls calls;
    std::string out;
    std::string error;
  };
  // The renderer pads every column, the last one included.
  const std::string kHead = "AP:PORT    SERVICE      CONTAINER    STATUS   \n";
  // A column is as wide as its widest cell, with four spaces between columns: 41:80 is filled to
  // the seven characters of AP:PORT here, but stays at five under --no-header.
  const std::string kRows41 =
      "41:80      shop/cart    10.77.1.2    healthy  \n"
      "41:80      shop/cart    10.77.1.3    unhealthy\n";
  // Without rows not even the header is printed, as for 41:8080. The cases 41:80:1 and shop/cart
  // fail before any platform call, so their logs are empty.
  const Case cases[] = {
      // Port 81 adds no row and the range is not asked for.
      {"41 43",
       {"GetAp 41", "GetHealthcheck 41 80", "GetHealthcheck 41 81", "GetAp 43"},
       "AP 43 does not listen on any port\n" + kHead + kRows41,
       ""},
      {"43 d42.gw.kit.test:80 41:80",
       {"GetAp 43", "GetRegion r1", "SearchAp domain d42", "GetHealthcheck 42 80", "GetAp 41",
        "GetHealthcheck 41 80"},
       "AP 43 does not listen on any port\n"
       "AP:PORT               SERVICE          CONTAINER    STATUS   \n"
       "d42.gw.kit.test:80    default/front    10.77.2.5    ok       \n"
       "41:80                 shop/cart        10.77.1.2    healthy  \n"
       "41:80                 shop/cart        10.77.1.3    unhealthy\n",
       ""},
      {"41:8080", {"GetAp 41", "GetHealthcheck 41 8080"}, "", ""},
      {"41 --no-header",
       {"GetAp 41", "GetHealthcheck 41 80", "GetHealthcheck 41 81"},
       "41:80    shop/cart    10.77.1.2    healthy  \n41:80    shop/cart    10.77.1.3    "
       "unhealthy\n",
       ""},
      {"", {}, "", ""},
      {"41:80:1", {}, "", "Bad format of AP port - 41:80:1"},
      {"shop/cart", {}, "", "Failed to get network access point, cannot get AP entry"},
      {"99", {"GetAp 99"}, "", "Failed to get network access point: E30001: not found"},
      // An error after rows leaves the table unwritten; lines before it stay.
      {"43 41 41:80:1",
       {"GetAp 43", "GetAp 41", "GetHealthcheck 41 80", "GetHealthcheck 41 81"},
       "AP 43 does not listen on any port\n",
       "Bad format of AP port - 41:80:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    cmdkit::Harness h;
    auto w = ServeWorld(h);
    ServeHealth(*w);
    auto got = h.Run(CmdMapsHealthCheck, c.line);
    EXPECT_EQ(ErrText(got.error), c.error);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(w->calls, c.calls);
  }
}

TEST(CmdMapsHealthCheckTest, Failures) {
  struct Case {
    std::string line;
    Health answer;  // of every health check
    std::string error;
  };
  const std::string kHead = "Failed to get health check result of ";
  // A key of six labels is read, while one, five or seven labels fail, and a bad key discards the
  // good one beside it. The domain without a port is checked on port 80.
  const Case cases[] = {
      {"41", {{"10.77.1.2.cart", "healthy"}}, kHead + "41:80"},
      {"41:81", {{"a.b.c.d.e.f.g", "healthy"}}, kHead + "41:81"},
      {"d42.gw.kit.test",
       {{"10.77.2.5.front.default", "ok"}, {"x", "ok"}},
       kHead + "d42.gw.kit.test:80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    cmdkit::Harness h;
    auto w = ServeWorld(h);
    ON_CALL(*w->mock, GetHealthcheck(_, _, _)).WillByDefault(Return(c.answer));
    auto got = h.Run(CmdMapsHealthCheck, c.line);
    EXPECT_EQ(ErrText(got.error), c.error);
    EXPECT_EQ(got.out, "");
  }

  cmdkit::Harness h;
  auto w = ServeWorld(h);
  ON_CALL(*w->mock, GetHealthcheck(_, _, _))
      .WillByDefault(Return(Fail(cmdkit::PlatformError(404, "E30001: no port"))));
  EXPECT_EQ(ErrText(h.Run(CmdMapsHealthCheck, "41").error), kHead + "41:80: E30001: no port");
  // The port is handed on as typed: x reaches the platform call, and the error that comes back is
  // the platform's.
  EXPECT_EQ(ErrText(h.Run(CmdMapsHealthCheck, "41:x").error), kHead + "41:x: E30001: no port");

  // Here an unreadable suffix ends the command; it is read at the first domain only.
  cmdkit::Harness down;
  auto world = ServeWorld(down);
  ServeHealth(*world);
  ON_CALL(*world->root, GetRegion(_, _)).WillByDefault(Return(Fail(MakeError("region down"))));
  // 41:80 is checked first, but its rows are still waiting to be printed when the domain needs the
  // suffix, so they are lost.
  auto got = down.Run(CmdMapsHealthCheck, "41:80 d42.gw.kit.test");
  EXPECT_EQ(ErrText(got.error), "Failed to get network access point: region down");
  EXPECT_EQ(got.out, "");
}

}  // namespace
}  // namespace vurn
