/*
 * Tests CmdMapsSetPortRange, which takes one access point and a comma-separated list of ports and
 * ranges and opens them one by one. ServeWorld supplies a mocked platform that logs its calls as
 * text, so a row can fix the lookup, the order of the requests and their JSON bodies at once. A
 * single port goes out through SetApPort and a range through SetApPortRange, with a success line
 * for each accepted entry. An entry that fails ends the run and leaves the earlier ones in place.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/maps/maps.h"
#include "cli/vurn/kit/aps_kit.h"

namespace vurn {
namespace {

using namespace apskit;
using Calls = std::vector<std::string>;

// Body for a single port without options. Its backends are an empty list, where a range without
// options sends null, so the two need separate expectations.
const std::string kPort = R"({"proto":"","backendPort":0,"sessionTimeoutSec":0,)"
                          R"("proxyOptions":null,"healthCheck":null,"backends":[]})";
// A range request has no backendPort, proxyOptions or healthCheck keys.
const std::string kRange = R"({"proto":"","sessionTimeoutSec":0,"backends":null})";

TEST(CmdMapsSetPortRangeTest, EntriesInOrder) {
  struct Case {
    std::vector<std::string> words;
    Calls calls;
    std::string out;
    std::string error;
  };
  const std::string cart = R"([{"stack":"shop","service":"cart","weight":7}])";
  const std::string kFormat = "Invalid format of AP port range specification: ";
  // The calls show the stages: a malformed specification, a domain or a service is refused with no
  // call, while a bad weight or port is found after the lookup. The access point is looked up once
  // for the whole list. Both 0 and 65536 are refused as ports, and a range must start below its
  // end, so 9600-9600 fails. A trailing comma leaves an empty last entry, which is reported with
  // nothing after the colon.
  const Case cases[] = {
      {{"41:9000-9100,9200,9300-9400", "-b", "shop/cart@7", "-p", "udp", "--sto", "-1"},
       {"GetAp 41",
        R"(SetApPortRange 41 9000 9100 {"proto":"udp","sessionTimeoutSec":-1,"backends":)" + cart +
            "}",
        R"(SetApPort 41 9200 {"proto":"udp","backendPort":0,"sessionTimeoutSec":-1,)"
        R"("proxyOptions":null,"healthCheck":null,"backends":)" +
            cart + "}",
        R"(SetApPortRange 41 9300 9400 {"proto":"udp","sessionTimeoutSec":-1,"backends":)" + cart +
            "}"},
       "Successfully set listening on ports 9000 to 9100 of 41\n"
       "Successfully set listening on ports 9200 to 9200 of 41\n"
       "Successfully set listening on ports 9300 to 9400 of 41\n",
       ""},
      {{"10.77.0.41:80,8000-8001"},
       {"SearchAp ip 10.77.0.41", "SetApPort 41 80 " + kPort,
        "SetApPortRange 41 8000 8001 " + kRange},
       "Successfully set listening on ports 80 to 80 of 10.77.0.41\n"
       "Successfully set listening on ports 8000 to 8001 of 10.77.0.41\n",
       ""},
      // Entries before the bad one stay set and printed.
      {{"41:9500,abc"},
       {"GetAp 41", "SetApPort 41 9500 " + kPort},
       "Successfully set listening on ports 9500 to 9500 of 41\n",
       "Invalid port specification: abc"},
      {{"41:80,"},
       {"GetAp 41", "SetApPort 41 80 " + kPort},
       "Successfully set listening on ports 80 to 80 of 41\n",
       "Invalid port specification: "},
      {{"41:0"}, {"GetAp 41"}, "", "Invalid port specification: 0"},
      {{"41:65536"}, {"GetAp 41"}, "", "Invalid port specification: 65536"},
      {{"41:99999999999999999999"},
       {"GetAp 41"},
       "",
       "Invalid port specification: 99999999999999999999"},
      {{"41:9600-9600"}, {"GetAp 41"}, "", "Invalid port range specification: 9600-9600"},
      {{"41:9700-9650"}, {"GetAp 41"}, "", "Invalid port range specification: 9700-9650"},
      {{"41:1-2-3"}, {"GetAp 41"}, "", "Invalid port range specification: 1-2-3"},
      {{"41"}, {}, "", kFormat + "41"},
      {{"41:80:90"}, {}, "", kFormat + "41:80:90"},
      {{"d42.gw.kit.test:9000-9100"}, {}, "", "Invalid access point entry format or bad type"},
      {{"shop/cart:9000"}, {}, "", "Invalid access point entry format or bad type"},
      {{"41:9000", "-b", "cart@x"}, {"GetAp 41"}, "", "Bad format of weight specification x"},
      {{"99:9000"},
       {"GetAp 99"},
       "",
       "Failed to get info of network access point with ID 99: E30001: not found"},
      {{"10.9.9.9:9000"},
       {"SearchAp ip 10.9.9.9"},
       "",
       "Failed to get info of network access point with IP 10.9.9.9: E30001: not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0]);
    cmdkit::Harness h;
    auto w = ServeWorld(h);
    auto got = h.Run(CmdMapsSetPortRange, c.words);
    EXPECT_EQ(got.status, c.error.empty() ? 0 : 255);
    EXPECT_EQ(ErrText(got.error), c.error);
    EXPECT_EQ(got.out, c.out);
    // Comparing the whole log makes an extra, missing or reordered request fail the row.
    EXPECT_EQ(w->calls, c.calls);
  }

  cmdkit::Harness h;
  auto w = ServeWorld(h);
  auto got = h.Run(CmdMapsSetPortRange, "");
  EXPECT_EQ(ErrText(got.error), "fail to parse args: too few arguments");
  EXPECT_NE(got.out.find("set-port-range"), std::string::npos) << got.out;  // the help
  EXPECT_EQ(w->calls, Calls{});
}

TEST(CmdMapsSetPortRangeTest, RefusedEntryEndsTheCommand) {
  cmdkit::Harness h;
  auto w = ServeWorld(h);
  // gmock uses the newest matching ON_CALL, so this one takes precedence for ranges that start at
  // 9300 and leaves the other requests as ServeWorld answers them.
  ON_CALL(*w->mock, SetApPortRange(_, _, "9300", _, _))
      .WillByDefault(Return(cmdkit::PlatformError(409, "E30005: port in use")));
  auto got = h.Run(CmdMapsSetPortRange, "41:9200,9300-9400,9500");
  EXPECT_EQ(ErrText(got.error), "failed to set port range of access point: E30005: port in use");
  // 9200 was set before the refusal and keeps its line; 9500 comes after it and is not reported.
  EXPECT_EQ(got.out, "Successfully set listening on ports 9200 to 9200 of 41\n");

  // The same harness runs again, now with single ports refused: the message speaks of a port range
  // here too.
  ON_CALL(*w->mock, SetApPort(_, _, _, _))
      .WillByDefault(Return(cmdkit::PlatformError(409, "E30005: port in use")));
  EXPECT_EQ(ErrText(h.Run(CmdMapsSetPortRange, "41:9200").error),
            "failed to set port range of access point: E30005: port in use");
}

}  // namespace
}  // namespace vurn
